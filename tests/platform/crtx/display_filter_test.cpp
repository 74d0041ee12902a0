#include "platform/crtx/display_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace crtx {
namespace {

std::string Filter(DisplayFilter& filter, std::string_view in) {
  std::string out;
  for (char c : in) {
    const auto o = filter.Feed(static_cast<std::uint8_t>(c));
    out.append(reinterpret_cast<const char*>(o.bytes.data()), o.bytes.size());
  }
  return out;
}

std::string Filter(std::string_view in, bool eightBit = false) {
  DisplayFilter filter;
  filter.SetEightBitControls(eightBit);
  return Filter(filter, in);
}

struct FilterCase {
  const char* what;
  std::string_view in;
  std::string_view out;
};

const FilterCase kCases[] = {
    // What an ANSI console acted on passes as it came.
    {"text and the five controls", "a b\a\b\t\n\r~", "a b\a\b\t\n\r~"},
    {"cursor moves", "\x1b[A\x1b[2B\x1b[10C\x1b[D", "\x1b[A\x1b[2B\x1b[10C\x1b[D"},
    {"cursor position", "\x1b[5;20H\x1b[H\x1b[3;4f", "\x1b[5;20H\x1b[H\x1b[3;4f"},
    {"erase", "\x1b[2J\x1b[J\x1b[1K\x1b[0K", "\x1b[2J\x1b[J\x1b[1K\x1b[0K"},
    {"colours", "\x1b[1;31;44mred\x1b[0m\x1b[m", "\x1b[1;31;44mred\x1b[0m\x1b[m"},
    {"save and restore", "\x1b[s\x1b[u\x1b" "7\x1b" "8", "\x1b[s\x1b[u\x1b" "7\x1b" "8"},
    {"wrap mode in its DOS form", "\x1b[=7h\x1b[=7l\x1b[7h", "\x1b[?7h\x1b[?7l\x1b[?7h"},
    {"wrap mode in its VT form", "\x1b[?7lx", "\x1b[?7lx"},
    {"bytes above ASCII are characters", "\xc3\xa9\x9b\xb0", "\xc3\xa9\x9b\xb0"},
    // Strings, to their terminator, whatever the terminator.
    {"window title, BEL", "a\x1b]2;pwned\ab", "ab"},
    {"clipboard write, ST", "a\x1b]52;c;aGVsbG8=\x1b\\b", "ab"},
    {"DCS", "a\x1bPq#0;2;0;0;0#0~~\x1b\\b", "ab"},
    {"APC, PM, SOS", "\x1b_x\x1b\\1\x1b^y\x1b\\2\x1bXz\x1b\\3", "123"},
    {"text inside a string is not shown", "\x1b]0;ti[2Jtle\a.", "."},
    {"ESC ending a string starts a sequence", "\x1b]0;t\x1b[1mB", "\x1b[1mB"},
    {"CAN abandons a string", "\x1b]0;t\x18ok", "ok"},
    // Queries that make the user's terminal answer.
    {"device status", "\x1b[6n\x1b[5n.", "."},
    {"device attributes", "\x1b[c\x1b[>c\x1b[=c\x1b" "Z.", "."},
    {"mode and window reports", "\x1b[?1$p\x1b[18t\x1b[14t.", "."},
    {"request status string", "\x1bP$qm\x1b\\.", "."},
    // Modes, resets, key redefinition and other controls.
    {"alternate screen, mouse, paste, keys", "\x1b[?1049h\x1b[?1000h\x1b[?2004h\x1b[?1h.", "."},
    {"ANSI mode set", "\x1b[4h\x1b[20h.", "."},
    {"key redefinition", "\x1b[0;59;\"dir\";13p.", "."},
    {"full reset and 7-bit C1", "\x1b" "c\x1b" "D\x1b" "E\x1bM\x1bH.", "."},
    {"character-set shifts", "\x0e\x0f\x1b(0\x1b)B\x1b#8.", "."},
    {"other C0 controls", std::string_view("\x00\x05\x0b\x0c\x7f.", 6), "."},
    {"scroll-back erase", "\x1b[3J.", "."},
    {"scroll region and sub-parameters", "\x1b[1;10r\x1b[38:5:1m.", "."},
    // Controls inside a sequence act as in a terminal.
    {"LF inside a CSI", "\x1b[1\n2m", "\n\x1b[12m"},
    {"ESC inside a CSI starts over", "\x1b[1\x1b[2J", "\x1b[2J"},
    {"a CSI that is too long is dropped whole",
     "\x1b[11111111111111111111111111111111111111mX", "X"},
};

TEST(DisplayFilter, PassesWhatAnAnsiConsoleActedOnAndDropsTheRest) {
  for (const FilterCase& c : kCases) {
    EXPECT_EQ(Filter(std::string(c.in)), std::string(c.out)) << c.what;
  }
}

TEST(DisplayFilter, ASequenceSplitAcrossFeedsIsJudgedWhole) {
  const std::string_view cases[] = {"\x1b[31mred", "\x1b]0;title\x1b\\x", "\x1b[6nx"};
  for (std::string_view whole : cases) {
    const std::string expected = Filter(whole);
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      DisplayFilter filter;
      std::string out = Filter(filter, whole.substr(0, cut));
      out += Filter(filter, whole.substr(cut));
      EXPECT_EQ(out, expected) << "cut at " << cut;
    }
  }
  // Nothing of a colour shows before it is complete.
  DisplayFilter filter;
  EXPECT_EQ(Filter(filter, "\x1b[3"), "");
  EXPECT_FALSE(filter.Ground());
  EXPECT_EQ(Filter(filter, "2m"), "\x1b[32m");
}

TEST(DisplayFilter, EightBitControlsAreControlsOnlyWhenSoTaken) {
  // A terminal fed raw 8-bit bytes takes 0x9B as CSI and 0x9D as OSC.
  EXPECT_EQ(Filter("\x9b" "6n\x9d" "0;t\x9c\x9b" "1mx\x85", true), "\x1b[1mx");
  EXPECT_EQ(Filter("\xa0\xff", true), "\xa0\xff");
}

// A string with no end hides at most kMaxString bytes, whatever introduced
// it; one that ends in time still drops all of itself.
TEST(DisplayFilter, NoStringHidesWhatFollowsItsBound) {
  const std::string body(DisplayFilter::kMaxString, 'q');
  for (std::string_view start : {"\x1bP", "\x1b]", "\x1b_", "\x1b^", "\x1bX"}) {
    EXPECT_EQ(Filter(std::string(start) + body + "chat line\r\n"), "chat line\r\n") << start;
  }
  EXPECT_EQ(Filter("\x9d" + body + "shown", true), "shown");
  const std::string inTime(DisplayFilter::kMaxString - 1, 'q');
  EXPECT_EQ(Filter("\x1b]" + inTime + "\x1b\\after"), "after");
  // The count starts again with every string.
  EXPECT_EQ(Filter("\x1b]" + inTime + "\a\x1bP" + inTime + "\x1b\\ok"), "ok");
}

// For a set that draws them, the C0 codes that drive no terminal come out as
// text; the ones a console acts on stay controls, and CAN still ends a
// sequence.
TEST(DisplayFilter, ControlGlyphsComeOutAsTextWhenAsked) {
  DisplayFilter filter;
  filter.SetControlGlyphs(true);
  std::string text;
  std::string controls;
  for (char c : std::string("\x00\x01\x07\x08\x09\x0a\x0c\x0d\x0e\x14\x1f", 11)) {
    const auto o = filter.Feed(static_cast<std::uint8_t>(c));
    (o.text ? text : controls).append(reinterpret_cast<const char*>(o.bytes.data()), o.bytes.size());
  }
  EXPECT_EQ(text, std::string("\x00\x01\x0c\x0e\x14\x1f", 6));
  EXPECT_EQ(controls, "\a\b\t\n\r");
  EXPECT_EQ(Filter(filter, "\x1b[3\x18m"), "m");
  EXPECT_EQ(Filter("a\x14\x01" "b"), "ab");  // off: dropped as before
}

TEST(DisplayFilter, ResetDropsWhatIsHeld) {
  DisplayFilter filter;
  Filter(filter, "\x1b]0;no end");
  filter.Reset();
  EXPECT_EQ(Filter(filter, "ok"), "ok");
}

}  // namespace
}  // namespace crtx
