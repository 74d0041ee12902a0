#include "terminal/scroll_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"

namespace terminal {
namespace {

// The screen sequences as the console writes them.
const std::string kClear = "\x1b[2J\x1b[H";
const std::string kIns = "\x1b[1L";
const std::string kDel = "\x1b[1M";
const std::string kEnd = "\r\n";
std::string Goto(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void AppendAll(ScrollBack& sb, const std::string& s) {
  for (char c : s) sb.ScrollBackAppend(static_cast<std::uint8_t>(c));
}

// N complete lines "L1".."LN" after the first line "L0", so line i is "Li".
void FillLines(ScrollBack& sb, int n) {
  for (int i = 0; i <= n; ++i) AppendAll(sb, "L" + std::to_string(i) + (i < n ? "\r" : ""));
}

// The buffer as a plain table: 513 lines that all move down one when a
// new line comes on a full buffer.
struct ShiftingModel {
  std::array<std::string, kScrollBackLines> lines;
  int lineCount = 0;

  void Append(std::uint8_t c) {
    std::string& l = lines[static_cast<std::size_t>(lineCount)];
    if (c == 26) c = 0;
    if (c == 8) {
      if (!l.empty()) l.pop_back();
      return;
    }
    if (c != 13 && l.size() < 80) {
      l.push_back(static_cast<char>(c));
      return;
    }
    bool carry = l.size() == 80 && c != 13;
    if (lineCount == 512) {
      for (std::size_t i = 0; i < 512; ++i) lines[i] = lines[i + 1];
    } else {
      ++lineCount;
    }
    lines[static_cast<std::size_t>(lineCount)] = carry ? std::string(1, static_cast<char>(c)) : "";
  }
};

TEST(ScrollBackAppendTest, LineRules) {
  struct Case {
    const char* name;
    std::string input;
    int lineCount;
    std::vector<std::string> lines;  // from index 0
  };
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"characters go to the current line", "abc", 0, {"abc"}},
      {"CR ends the line and is not stored", "abc\rde", 1, {"abc", "de"}},
      {"BS removes the last character", "abc\b\bd", 0, {"ad"}},
      {"BS on an empty line does nothing", "\r\b\bq", 1, {"", "q"}},
      {"80 characters fill a line", eighty, 0, {eighty}},
      {"the 81st character wraps", eighty + "y", 1, {eighty, "y"}},
      {"CR on a full line starts one new line", eighty + "\rz", 1, {eighty, "z"}},
      {"BS after a wrap stays on the new line", eighty + "y\b\b", 1, {eighty, ""}},
      {"BS on a full line shortens it", eighty + "\b", 0, {std::string(79, 'x')}},
      {"Ctrl-Z is stored as 0", "a\x1A" "b", 0, {std::string("a\0b", 3)}},
      {"other control characters are stored", "a\nb\tc\x1b", 0, {"a\nb\tc\x1b"}},
      {"m is an ordinary character", "mmm", 0, {"mmm"}},
  };
  for (const Case& c : cases) {
    ScrollBack sb;
    AppendAll(sb, c.input);
    EXPECT_EQ(sb.LineCount(), c.lineCount) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(std::string(sb.Line(static_cast<int>(i)).View()), c.lines[i])
          << c.name << " line " << i;
    }
  }
}

TEST(ScrollBackAppendTest, SixHundredLinesKeepTheLast513) {
  ScrollBack sb;
  FillLines(sb, 599);
  EXPECT_EQ(sb.LineCount(), 512);
  for (int i = 0; i <= 512; ++i) EXPECT_EQ(sb.Line(i), "L" + std::to_string(87 + i)) << i;
  // Outside the table reads as empty, never out of range.
  EXPECT_TRUE(sb.Line(-1).Empty());
  EXPECT_TRUE(sb.Line(513).Empty());
}

TEST(ScrollBackAppendTest, RingMatchesTheShiftingBufferOnRandomText) {
  std::mt19937 random(1234);
  // CR often enough to fill the buffer many times over; BS, Ctrl-Z and
  // long lines now and then.
  const std::string alphabet = "abcdefghij \r\r\r\b\x1A\n";
  ShiftingModel model;
  ScrollBack sb;
  for (int step = 0; step < 60000; ++step) {
    std::uint8_t c;
    if (step % 5000 < 400) {
      c = 'w';  // a run without CR: wraps
    } else {
      c = static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
    }
    model.Append(c);
    sb.ScrollBackAppend(c);
    ASSERT_EQ(sb.LineCount(), model.lineCount) << "step " << step;
    if (step % 997 == 0 || step == 59999) {
      for (int i = 0; i < kScrollBackLines; ++i) {
        ASSERT_EQ(std::string(sb.Line(i).View()), model.lines[static_cast<std::size_t>(i)])
            << "step " << step << " line " << i;
      }
    }
  }
  EXPECT_EQ(model.lineCount, 512);
}

// Received runs go in as the filter and one append per byte would put them:
// colour sequences, CR, BS, Ctrl-Z, wrapped lines, split anywhere.
TEST(ScrollBackAppendTest, ReceivedRunsMatchOneByteAtATime) {
  std::mt19937 random(99);
  const std::string pieces[] = {"abc", "\x1b[31m", "\x1b[", "0m", "m", "\r", "\b", "\x1a",
                                "\n", std::string(90, 'w'), "\x1b", "text ", "\xb3\xc4"};
  std::string received;
  while (received.size() < 200000) received += pieces[random() % std::size(pieces)];
  ScrollBack byByte;
  ScrollBack byRun;
  for (char c : received) {
    if (!byByte.SequenceFilter(static_cast<std::uint8_t>(c))) byByte.ScrollBackAppend(static_cast<std::uint8_t>(c));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(received.data());
  for (std::size_t at = 0; at < received.size();) {
    const std::size_t n = std::min<std::size_t>(1 + random() % 300, received.size() - at);
    byRun.AppendReceived(bytes + at, n);
    at += n;
  }
  ASSERT_EQ(byRun.LineCount(), byByte.LineCount());
  for (int i = 0; i < kScrollBackLines; ++i) {
    ASSERT_EQ(std::string(byRun.Line(i).View()), std::string(byByte.Line(i).View())) << "line " << i;
  }
  EXPECT_EQ(byRun.Filter().InSequence, byByte.Filter().InSequence);
  EXPECT_EQ(byRun.Filter().SequenceEnded, byByte.Filter().SequenceEnded);
}

TEST(ScrollBackAppendTest, EmptyStartsAgain) {
  ScrollBack sb;
  FillLines(sb, 600);
  AppendAll(sb, "partial");
  sb.Empty();
  EXPECT_EQ(sb.LineCount(), 0);
  EXPECT_TRUE(sb.Line(0).Empty());
  EXPECT_TRUE(sb.Line(1).Empty());
  AppendAll(sb, "a\rb");
  EXPECT_EQ(sb.Line(0), std::string_view("a"));
  EXPECT_EQ(sb.Line(1), std::string_view("b"));
}

TEST(SequenceFilterTest, FiltersFromEscUpToTheNextM) {
  struct Case {
    const char* name;
    std::string input;
    std::string passes;  // what a caller keeps: the characters the filter returns false for
  };
  const Case cases[] = {
      {"colour selection", "\x1b[1;31mHello\x1b[0m world", "Hello world"},
      {"m outside a sequence", "mmm", "mmm"},
      {"sequence without m runs to the next m", "\x1b[2Jab m cd", " cd"},
      {"ESC inside a sequence", "\x1b[3\x1b[4mx", "x"},
      {"m right after ESC ends it", "\x1bmz", "z"},
      {"plain text", "cmd:\r\n", "cmd:\r\n"},
  };
  for (const Case& c : cases) {
    SequenceFilterState filter;
    std::string kept;
    for (char ch : c.input) {
      if (!filter.SequenceFilter(static_cast<std::uint8_t>(ch))) kept += ch;
    }
    EXPECT_EQ(kept, c.passes) << c.name;
  }
  SequenceFilterState fresh;
  EXPECT_FALSE(fresh.InSequence);
  EXPECT_TRUE(fresh.SequenceEnded);
}

class ScrollBackScreenTest : public ::testing::Test {
 protected:
  ScrollBackScreenTest() {
    exits_.SetTestMode(true);
    config::ApplyKeyDefaults(settings_);
  }
  std::string TakeScreen() {
    console_.Flush();
    std::string out = device_.Output();
    device_.ClearOutput();
    return out;
  }
  dos::FakeClock clock_;
  crtx::FakeConsoleDevice device_{clock_};
  crtx::ExitRoutine exits_;
  crtx::Console console_{device_, clock_, exits_};
  config::TerminalSettings settings_;
  ScrollBack sb_;
};

TEST_F(ScrollBackScreenTest, RedrawShowsTheNewestLines) {
  struct Case {
    int lines;          // complete lines after line 0
    int rows;           // ScreenLineSize
    std::string screen;
  };
  const Case cases[] = {
      {0, 4, kClear + Goto(1, 1) + ""},                     // line 1 is empty
      {1, 4, kClear + Goto(1, 1) + "L1"},
      {3, 4, kClear + Goto(1, 1) + "L1\r\nL2\r\nL3"},
      {4, 4, kClear + Goto(1, 1) + "L1\r\nL2\r\nL3\r\nL4"},
      {10, 4, kClear + Goto(1, 1) + "L7\r\nL8\r\nL9\r\nL10"},
      {10, 0, kClear + Goto(1, 1) + "L9\r\nL10"},            // below 2 counts as 2
      {10, 1, kClear + Goto(1, 1) + "L9\r\nL10"},
      {3, 255, kClear + Goto(1, 1) + "L1\r\nL2\r\nL3"},
  };
  for (const Case& c : cases) {
    sb_.Empty();
    FillLines(sb_, c.lines);
    settings_.ScreenLineSize = static_cast<std::uint8_t>(c.rows);
    sb_.ScrollBackRedraw(console_, settings_);
    EXPECT_EQ(TakeScreen(), c.screen) << c.lines << " lines, " << c.rows << " rows";
  }
}

TEST_F(ScrollBackScreenTest, RedrawOfAFullBuffer) {
  FillLines(sb_, 700);
  settings_.ScreenLineSize = 3;
  sb_.ScrollBackRedraw(console_, settings_);
  EXPECT_EQ(TakeScreen(), kClear + Goto(1, 1) + "L698\r\nL699\r\nL700");
}

// One review of 20 lines on a 4-row screen, key by key: where the view
// stands and exactly what each key writes.
TEST_F(ScrollBackScreenTest, ReviewMovesKeyByKey) {
  FillLines(sb_, 20);
  settings_.ScreenLineSize = 4;
  const std::uint8_t up = settings_.ScrollUpKey, down = settings_.ScrollDownKey;
  const std::uint8_t pageUp = settings_.PageUpKey, pageDown = settings_.PageDownKey;
  struct Step {
    const char* name;
    std::uint8_t key;
    int viewPos;
    std::string screen;
  };
  auto page = [](int from) {
    std::string s = kClear + Goto(1, 1);
    for (int i = from; i < from + 4; ++i) s += "L" + std::to_string(i) + (i < from + 3 ? kEnd : "");
    return s;
  };
  const Step steps[] = {
      {"line up shows one older line", up, 16, Goto(1, 1) + kIns + Goto(1, 1) + "L16"},
      {"line down after up goes to the bottom", down, 20, Goto(1, 1) + kDel + Goto(1, 4) + "L20"},
      {"line down at the bottom writes nothing", down, 20, ""},
      {"page up after down keeps the old top", pageUp, 14, page(14)},
      {"page up", pageUp, 11, page(11)},
      {"page up", pageUp, 8, page(8)},
      {"page up", pageUp, 5, page(5)},
      {"page up", pageUp, 2, page(2)},
      {"page up stops at line 1", pageUp, 1, page(1)},
      {"page up at line 1 draws nothing", pageUp, 1, ""},
      {"a key of no move", 'a', 1, ""},
      {"line down", down, 5, Goto(1, 1) + kDel + Goto(1, 4) + "L5"},
      {"page up draws the first page again", pageUp, 1, page(1)},
      {"page down from the top", pageDown, 7, page(4)},
      {"page down", pageDown, 10, page(7)},
      {"page down", pageDown, 13, page(10)},
      {"page down", pageDown, 16, page(13)},
      {"page down", pageDown, 19, page(16)},
      {"page down stops at the last line", pageDown, 20, page(17)},
      {"page down at the end draws nothing", pageDown, 20, ""},
      {"page up draws again", pageUp, 14, page(14)},
      {"line up after page up", up, 13, Goto(1, 1) + kIns + Goto(1, 1) + "L13"},
      {"line up", up, 12, Goto(1, 1) + kIns + Goto(1, 1) + "L12"},
  };
  sb_.ReviewBegin(settings_);
  EXPECT_EQ(sb_.Review().ViewPos, 17);
  for (const Step& s : steps) {
    sb_.ReviewKey(console_, settings_, s.key);
    EXPECT_EQ(sb_.Review().ViewPos, s.viewPos) << s.name;
    EXPECT_EQ(TakeScreen(), s.screen) << s.name;
  }
}

TEST_F(ScrollBackScreenTest, LineUpAtTheTopStopsAtLineOne) {
  FillLines(sb_, 6);
  settings_.ScreenLineSize = 4;
  sb_.ReviewBegin(settings_);  // top line 3
  std::string screens;
  for (int i = 0; i < 4; ++i) {
    sb_.ReviewKey(console_, settings_, settings_.ScrollUpKey);
    screens += "|" + TakeScreen();
  }
  EXPECT_EQ(screens, "|" + Goto(1, 1) + kIns + Goto(1, 1) + "L2" + "|" + Goto(1, 1) + kIns +
                         Goto(1, 1) + "L1" + "||");
  EXPECT_EQ(sb_.Review().ViewPos, 1);
}

TEST_F(ScrollBackScreenTest, ACodeOfTwoKeysDoesBothMoves) {
  FillLines(sb_, 20);
  settings_.ScreenLineSize = 4;
  settings_.PageUpKey = settings_.ScrollUpKey;
  sb_.ReviewBegin(settings_);
  sb_.ReviewKey(console_, settings_, settings_.ScrollUpKey);
  // One line up (17 -> 16), then a page up from there (16 -> 13).
  EXPECT_EQ(sb_.Review().ViewPos, 13);
  EXPECT_EQ(TakeScreen(), Goto(1, 1) + kIns + Goto(1, 1) + "L16" + kClear + Goto(1, 1) +
                              "L13\r\nL14\r\nL15\r\nL16");
}

TEST_F(ScrollBackScreenTest, ReviewRunsUntilCrOrEscAndRedraws) {
  struct Case {
    const char* name;
    int lines;
    std::string keys;
    std::string screen;
    std::string keysLeft;
  };
  const std::string newest = kClear + Goto(1, 1) + "L17\r\nL18\r\nL19\r\nL20";
  const Case cases[] = {
      {"everything on the screen: returns at once", 4, "\x05\x1b", "", "\x05\x1b"},
      {"ESC ends", 20, "\x05\x1bq", Goto(1, 1) + kIns + Goto(1, 1) + "L16" + newest, "q"},
      {"CR ends", 20, "x\rq", newest, "q"},
      {"other keys are ignored", 20, "abc\x1b", newest, ""},
  };
  for (const Case& c : cases) {
    sb_.Empty();
    FillLines(sb_, c.lines);
    settings_.ScreenLineSize = 4;
    device_.Type(c.keys);
    sb_.ScrollBackReview(console_, settings_);
    EXPECT_EQ(TakeScreen(), c.screen) << c.name;
    std::string left;
    while (console_.KeyAvailable()) left += static_cast<char>(console_.KeyRead());
    EXPECT_EQ(left, c.keysLeft) << c.name;
  }
}

}  // namespace
}  // namespace terminal
