#include "platform/crtx/display_charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crtx/console.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"

namespace crtx {
namespace {

// Feeds the bytes one at a time, then flushes what is left.
std::string Shown(DisplayCharset& charset, std::string_view in, bool flush = true) {
  std::string out;
  std::uint8_t buf[DisplayCharset::kMaxOut];
  for (char c : in) {
    out.append(reinterpret_cast<char*>(buf), charset.Feed(static_cast<std::uint8_t>(c), buf));
  }
  if (flush) out.append(reinterpret_cast<char*>(buf), charset.Flush(buf));
  return out;
}

std::string Typed(DisplayCharset& charset, std::string_view keys) {
  std::string out;
  std::uint8_t buf[DisplayCharset::kMaxOut];
  for (char c : keys) {
    out.append(reinterpret_cast<char*>(buf), charset.KeyToLine(static_cast<std::uint8_t>(c), buf));
  }
  return out;
}

struct CharsetCase {
  const char* what;
  Charset charset;
  const char* console;  // null: UTF-8
  std::string_view received;
  std::string_view shown;
};

const CharsetCase kShown[] = {
    {"auto: UTF-8 passes", Charset::kAuto, nullptr, "h\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x93\xbb", "h\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x93\xbb"},
    {"auto: box drawing as CP437", Charset::kAuto, nullptr, "\xc4\xc4\xc4", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
    {"auto: a broken UTF-8 lead is CP437", Charset::kAuto, nullptr, "\xc3(", "\xe2\x94\x9c("},
    {"auto: an overlong form is CP437", Charset::kAuto, nullptr, "\xe0\x80", "\xce\xb1\xc3\x87"},
    {"auto: a lead at the end is CP437", Charset::kAuto, nullptr, "a\xe2\x94", "a\xce\x93\xc3\xb6"},
    {"auto: a C1 control is dropped", Charset::kAuto, nullptr, "a\xc2\x9b" "b", "ab"},
    {"cp437", Charset::kCp437, nullptr, "\x82\xb3\xdb", "\xc3\xa9\xe2\x94\x82\xe2\x96\x88"},
    {"cp932: kana, kanji, half-width", Charset::kCp932, nullptr, "\x82\xa0\x93\xfa\xb1", "\xe3\x81\x82\xe6\x97\xa5\xef\xbd\xb1"},
    {"cp932: a trail byte in ASCII's range", Charset::kCp932, nullptr, "\x95\x5c", "\xe8\xa1\xa8"},
    {"cp932: a lead without its trail", Charset::kCp932, nullptr, "a\x82", "a\xef\xbf\xbd"},
    {"latin1", Charset::kLatin1, nullptr, "\xe9\xff", "\xc3\xa9\xc3\xbf"},
    {"latin1: C1 controls are dropped", Charset::kLatin1, nullptr, "a\x9b\x85" "b", "ab"},
    {"utf8: what is not UTF-8 is U+FFFD", Charset::kUtf8, nullptr, "\xc3\xa9\xff", "\xc3\xa9\xef\xbf\xbd"},
    {"raw passes every byte", Charset::kRaw, nullptr, "\x82\xa0\xff", "\x82\xa0\xff"},
    {"to a CP932 console", Charset::kCp932, "CP932", "\x82\xa0\xb1", "\x82\xa0\xb1"},
    {"to a Latin-1 console", Charset::kAuto, "ISO-8859-1", "\xc3\xa9\x82\xe2\x94\x80", "\xe9\xe9?"},
};

TEST(DisplayCharset, ShowsEachSetInTheConsolesSet) {
  for (const CharsetCase& c : kShown) {
    DisplayCharset charset;
    ASSERT_TRUE(charset.Open(c.charset, c.console)) << c.what;
    EXPECT_EQ(Shown(charset, c.received), std::string(c.shown)) << c.what;
  }
}

TEST(DisplayCharset, ACharacterSplitAcrossReadsIsShownOnceWhole) {
  for (Charset set : {Charset::kAuto, Charset::kUtf8}) {
    DisplayCharset charset;
    ASSERT_TRUE(charset.Open(set, nullptr));
    EXPECT_EQ(Shown(charset, "\xf0\x9f", false), "");
    EXPECT_FALSE(charset.Idle());
    EXPECT_EQ(Shown(charset, "\x93\xbb"), "\xf0\x9f\x93\xbb");
  }
  DisplayCharset cp932;
  ASSERT_TRUE(cp932.Open(Charset::kCp932, nullptr));
  EXPECT_EQ(Shown(cp932, "\x82", false), "");
  EXPECT_EQ(Shown(cp932, "\xa0"), "\xe3\x81\x82");
}

TEST(DisplayCharset, TypedCharactersGoToTheLineInTheCodePage) {
  const struct {
    Charset charset;
    std::string_view typed;
    std::string_view line;
  } cases[] = {
      {Charset::kAuto, "a\xc3\xa9\xe2\x94\x80", "a\x82\xc4"},
      {Charset::kCp437, "\xc3\xa9", "\x82"},
      {Charset::kCp932, "\xe3\x81\x82\xef\xbd\xb1", "\x82\xa0\xb1"},
      {Charset::kLatin1, "\xc3\xa9\xe2\x82\xac", "\xe9?"},
      {Charset::kUtf8, "\xc3\xa9", "\xc3\xa9"},
      {Charset::kRaw, "\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    DisplayCharset charset;
    ASSERT_TRUE(charset.Open(c.charset, nullptr));
    EXPECT_EQ(Typed(charset, c.typed), std::string(c.line)) << static_cast<int>(c.charset);
  }
}

TEST(DisplayCharset, NamesAreThoseOfTheCommandLine) {
  Charset set = Charset::kRaw;
  EXPECT_TRUE(CharsetFromName("cp932", set));
  EXPECT_EQ(set, Charset::kCp932);
  EXPECT_TRUE(CharsetFromName("auto", set));
  EXPECT_EQ(set, Charset::kAuto);
  EXPECT_FALSE(CharsetFromName("sjis", set));
}

// A console on a fake device, showing in one character set.
struct ShowingConsole {
  explicit ShowingConsole(Charset charset) { ok = console.SetCharset(charset, nullptr); }
  dos::FakeClock clock;
  FakeConsoleDevice device{clock};
  ExitRoutine exitRoutine;
  bool testMode = (exitRoutine.SetTestMode(true), true);
  Console console{device, clock, exitRoutine};
  bool ok = false;
};

// On the console the conversion comes after the filter: a sequence between
// the bytes of a character ends it, and a split character shows once.
TEST(DisplayCharset, OnTheConsoleAfterTheDisplayFilter) {
  ShowingConsole showing(Charset::kAuto);
  ASSERT_TRUE(showing.ok);
  Console& console = showing.console;
  FakeConsoleDevice& device = showing.device;
  console.Show("\xe2\x94");
  console.Flush();
  EXPECT_EQ(device.Output(), "");
  console.Show("\x80\xc9\x1b[1m\x1b]0;x\a\xcd");
  console.ShowLineEnd();
  console.Flush();
  EXPECT_EQ(device.Output(), "\xe2\x94\x80\xe2\x95\x94\x1b[1m\xe2\x95\x90\r\n");
}

// auto over real-looking text: each case is a few received runs (lines, as
// the terminal shows them) and what the screen shows for the last of them.
struct AutoCase {
  const char* what;
  std::vector<std::string> runs;
  std::string lastShown;
};

TEST(DisplayCharset, AutoJudgesRunsAndKeepsItsJudgment) {
  const AutoCase cases[] = {
      {"cp437 box top", {"\xda\xc4\xc4\xc4\xbf"}, "┌───┐"},
      {"cp437 box middle", {"\xc3\xc4\xc4\xc4\xb4"}, "├───┤"},
      {"cp437 double corners", {"\xcd\xcd\xcd\xbb"}, "═══╗"},
      {"cp437 double bottom", {"\xc8\xcd\xcd\xcd\xbc"}, "╚═══╝"},
      {"cp437 corner alone keeps the judgment", {"\xc9\xcd\xcd\xbb", "\xba menu \xba", "\xcd\xbc"}, "═╝"},
      {"a corner pair alone judges nothing", {"\xc4\xbf"}, "Ŀ"},
      {"cp437 accents", {"Gr\x81\xe1" "e aus K\x94" "ln"}, "Grüße aus Köln"},
      {"cp437 shading", {"\xb0\xb1\xb2\xdb\xdb"}, "░▒▓██"},
      {"utf8 box drawing", {"┌──┐ │ok│ └──┘"}, "┌──┐ │ok│ └──┘"},
      {"utf8 accents", {"Grüße aus Köln, schön"}, "Grüße aus Köln, schön"},
      {"utf8 with a noisy byte", {"Grüße aus Köln \xff" " schön"}, "Grüße aus Köln \u00a0" " schön"},
      {"cp437 bbs, then a utf8 one", {"\xda\xc4\xc4\xbf", "\xc0\xc4\xc4\xd9", "── Grüße ──"}, "── Grüße ──"},
      {"utf8 bbs, then a cp437 one", {"Grüße", "\xc9\xcd\xcd\xbb"}, "╔══╗"},
      {"one utf8 accent is not enough to leave cp437", {"\xc4\xc4\xc4", "caf\xc3\xa9"}, "caf├⌐"},
  };
  for (const AutoCase& c : cases) {
    ShowingConsole showing(Charset::kAuto);
    ASSERT_TRUE(showing.ok);
    Console& console = showing.console;
    FakeConsoleDevice& device = showing.device;
    std::string last;
    for (const std::string& run : c.runs) {
      console.Flush();
      const std::size_t before = device.Output().size();
      console.Show(run);
      console.ShowEnd();
      console.Flush();
      last = device.Output().substr(before);
    }
    EXPECT_EQ(last, c.lastShown) << c.what;
  }
}

// A UTF-8 character cut between two runs is still one character.
TEST(DisplayCharset, AutoJoinsACharacterCutBetweenRuns) {
  ShowingConsole showing(Charset::kAuto);
  ASSERT_TRUE(showing.ok);
  Console& console = showing.console;
  FakeConsoleDevice& device = showing.device;
  console.Show("Grüße \xe2\x94");
  console.Show("\x80\xe2\x94\x80" " schön");
  console.ShowEnd();
  console.Flush();
  EXPECT_EQ(device.Output(), "Grüße ── schön");
}

// The C0 codes as the DOS console drew them, in cp437 and auto; utf8 keeps
// dropping them, and the codes that drive the console still act.
TEST(DisplayCharset, ControlCodesShowAsTheDosConsoleDrewThem) {
  constexpr char kReceived[] = "a\x14" "b\x00" "c\x01\x02\x03\x0b\x0c\x0e\x0f\x10\x1f" "\a\t\x1b[1mz";
  const std::string received(kReceived, sizeof kReceived - 1);
  const struct {
    Charset charset;
    std::string shown;
  } cases[] = {
      {Charset::kCp437, "a¶b c☺☻♥♂♀♫☼►▼\a\t\x1b[1mz"},
      {Charset::kAuto, "a¶b c☺☻♥♂♀♫☼►▼\a\t\x1b[1mz"},
      {Charset::kUtf8, "abc\a\t\x1b[1mz"},
  };
  for (const auto& c : cases) {
    ShowingConsole showing(c.charset);
    ASSERT_TRUE(showing.ok);
    showing.console.Show(received);
    showing.console.Flush();
    EXPECT_EQ(showing.device.Output(), c.shown) << static_cast<int>(c.charset);
  }
}

// Text of every kind cut into runs: ASCII, accents, box drawing, broken and
// split UTF-8, controls and sequences among them.
std::vector<std::string> MixedRuns() {
  std::mt19937 random(7);
  const std::string pieces[] = {"plain ", "\xc4\xc4\xbf", "\xe2\x94\x80", "\xc3\xa9", "\xe2\x94",
                                "\x80", "\xff", "\x1b[31m", "\r\n", "\x14", "\x7f", "\x9b" "1m",
                                "\x82\xa0", "\xf0\x9f\x98\x80", "\xc2\x85", "Grüße ── schön"};
  std::string text;
  while (text.size() < 20000) text += pieces[random() % std::size(pieces)];
  std::vector<std::string> runs;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min<std::size_t>(1 + random() % 200, text.size() - at);
    runs.push_back(text.substr(at, n));
    at += n;
  }
  return runs;
}

// On the console, the run path gives what one byte at a time gives, for
// every set whose decoding needs no judgment.
TEST(DisplayCharset, RunsShowWhatSingleBytesShow) {
  const std::vector<std::string> runs = MixedRuns();
  for (Charset set : {Charset::kCp437, Charset::kUtf8, Charset::kLatin1, Charset::kCp932, Charset::kRaw}) {
    ShowingConsole byRunShowing(set);
    ShowingConsole bytes(set);
    ASSERT_TRUE(byRunShowing.ok && bytes.ok);
    Console& byRun = byRunShowing.console;
    Console& byByte = bytes.console;
    for (const std::string& run : runs) {
      byRun.Show(run);
      for (char c : run) byByte.Show(static_cast<std::uint8_t>(c));
    }
    byRun.ShowEnd();
    byByte.ShowEnd();
    byRun.Flush();
    byByte.Flush();
    ASSERT_EQ(byRunShowing.device.Output(), bytes.device.Output()) << static_cast<int>(set);
  }
}

// auto: after the same judgment of each run, a run of text converts as its
// bytes one by one do, whichever way the judgment goes.
TEST(DisplayCharset, AutoRunsConvertAsSingleBytesAfterTheSameJudgment) {
  DisplayCharset byRun;
  DisplayCharset byByte;
  ASSERT_TRUE(byRun.Open(Charset::kAuto, nullptr));
  ASSERT_TRUE(byByte.Open(Charset::kAuto, nullptr));
  std::string runOut;
  std::string byteOut;
  std::array<std::uint8_t, 4096> buf{};
  int judgedCp437 = 0;
  for (const std::string& run : MixedRuns()) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(run.data());
    const auto* const end = p + run.size();
    byRun.Judge(p, run.size());
    byByte.Judge(p, run.size());
    ASSERT_EQ(byRun.JudgedCp437(), byByte.JudgedCp437());
    judgedCp437 += byRun.JudgedCp437() ? 1 : 0;
    while (p < end) {
      if (*p < 0x20 || *p == 0x7f) {
        ++p;  // controls are the display filter's; only text comes here
        continue;
      }
      const auto* const start = p;
      runOut.append(reinterpret_cast<char*>(buf.data()), byRun.FeedText(p, end, buf.data(), buf.size()));
      for (const auto* b = start; b < p; ++b) {
        byteOut.append(reinterpret_cast<char*>(buf.data()), byByte.Feed(*b, buf.data()));
      }
    }
  }
  EXPECT_EQ(runOut, byteOut);
  EXPECT_GT(judgedCp437, 0);  // both judgments were met
  EXPECT_LT(judgedCp437, static_cast<int>(MixedRuns().size()));
}

}  // namespace
}  // namespace crtx
