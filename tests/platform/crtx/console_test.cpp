#include "platform/crtx/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>

#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"

namespace crtx {
namespace {

class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() { exitRoutine.SetTestMode(true); }

  std::string Output() const { return device.Output(); }

  dos::FakeClock clock;
  FakeConsoleDevice device{clock};
  ExitRoutine exitRoutine;
  Console console{device, clock, exitRoutine};
};

TEST_F(ConsoleTest, ScreenOperationsWriteTheirSequences) {
  struct {
    const char* what;
    void (*op)(Console&);
    std::string_view bytes;
  } const cases[] = {
      {"clear", [](Console& c) { c.ScreenClear(); }, "\x1b[2J\x1b[H"},
      {"goto", [](Console& c) { c.ScreenGoto(7, 12); }, "\x1b[12;7H"},
      {"goto corner", [](Console& c) { c.ScreenGoto(1, 1); }, "\x1b[1;1H"},
      {"goto far", [](Console& c) { c.ScreenGoto(132, 100); }, "\x1b[100;132H"},
      {"goto below 1", [](Console& c) { c.ScreenGoto(0, -3); }, "\x1b[1;1H"},
      {"insert line", [](Console& c) { c.ScreenInsertLine(); }, "\x1b[1L"},
      {"delete line", [](Console& c) { c.ScreenDeleteLine(); }, "\x1b[1M"},
      {"colour 0", [](Console& c) { c.ScreenColour(0); }, "\x1b[30m"},
      {"colour 7", [](Console& c) { c.ScreenColour(7); }, "\x1b[37m"},
      {"colour 9 wraps", [](Console& c) { c.ScreenColour(9); }, "\x1b[31m"},
      {"reverse on", [](Console& c) { c.ScreenReverse(true); }, "\x1b[7m"},
      {"reverse off", [](Console& c) { c.ScreenReverse(false); }, "\x1b[0m"},
      {"reverse off keeps the colour",
       [](Console& c) {
         c.ScreenColour(2);
         c.ScreenReverse(true);
         c.ScreenReverse(false);
       },
       "\x1b[32m\x1b[7m\x1b[0;32m"},
      {"line end", [](Console& c) { c.LineEnd(); }, "\r\n"},
      {"write line", [](Console& c) { c.WriteLine("ab"); }, "ab\r\n"},
      {"text with a LF alone", [](Console& c) { c.Write("a\nb"); }, "a\nb"},
      {"put", [](Console& c) { c.Put(0xB1); }, "\xb1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsoleDevice fresh(clock);
    Console screen(fresh, clock, exitRoutine);
    c.op(screen);
    screen.Flush();
    EXPECT_EQ(fresh.Output(), c.bytes);
  }
}

// Output waits in the buffer until a read, a wait, a full buffer or Flush.
TEST_F(ConsoleTest, OutputIsFlushedBeforeReadsAndWaitsAndWhenFull) {
  console.Write("held");
  EXPECT_EQ(Output(), "");

  EXPECT_FALSE(console.KeyAvailable());
  EXPECT_EQ(Output(), "held");

  console.Write(" delay");
  console.ScreenDelay(1000);
  EXPECT_EQ(Output(), "held delay");
  EXPECT_EQ(clock.MonotonicMs(), 1000u);

  console.Write(" read");
  device.Type("k");
  EXPECT_EQ(console.KeyRead(), 'k');
  EXPECT_EQ(Output(), "held delay read");

  console.Write(" release");
  console.Release();
  EXPECT_EQ(Output(), "held delay read release");
  EXPECT_TRUE(device.Released());
  console.Acquire();
  EXPECT_FALSE(device.Released());

  device.ClearOutput();
  std::string big(Console::kOutputBufferSize + 10, 'x');
  console.Write(big);
  EXPECT_EQ(Output().size(), Console::kOutputBufferSize);
  console.Flush();
  EXPECT_EQ(Output(), big);
}

TEST_F(ConsoleTest, KeyReadBlocksUntilAKeyComes) {
  device.Type("a", 5000);
  int readsBefore = device.ReadCalls();
  EXPECT_EQ(console.KeyRead(), 'a');
  EXPECT_EQ(clock.MonotonicMs(), 5000u);
  // One wait without a limit: no slices, no spin of non-blocking polls.
  EXPECT_EQ(device.ReadCalls() - readsBefore, 1);
}

// The line editor, and at a menu's prompt (ReadPromptLine) the way back:
// ESC or Ctrl-C on the empty line; once something is typed they are
// ignored as in any line.
TEST_F(ConsoleTest, ReadLineEchoesAndEdits) {
  constexpr bool kPrompt = true;
  struct {
    const char* what;
    std::string_view typed;
    std::string_view line;
    std::string_view echo;
    bool prompt = false;
    bool goesBack = false;
  } const cases[] = {
      {"plain", "q\r", "q", "q\r\n"},
      {"empty", "\r", "", "\r\n"},
      {"backspace", "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {"delete erases too", "ab\x7f\r", "a", "ab\b \b\r\n"},
      {"erase on empty does nothing", "\b\x7fx\r", "x", "x\r\n"},
      {"control keys ignored", "a\x01\x1b\t\nb\r", "ab", "ab\r\n"},
      {"ctrl-c is ignored with the break check off", "a\x03\r", "a", "a\r\n"},
      {"8-bit bytes kept", "\x82\xa0\r", "\x82\xa0", "\x82\xa0\r\n"},
      {"burst with the next line after it", "u file\rnext", "u file", "u file\r\n"},
      {"esc on an empty prompt", "\x1b", "", "\r\n", kPrompt, true},
      {"ctrl-c on an empty prompt", "\x03", "", "\r\n", kPrompt, true},
      {"esc once the text is erased", "a\b\x1b", "", "a\b \b\r\n", kPrompt, true},
      {"esc and ctrl-c after text", "a\x1b\x03" "b\r", "ab", "ab\r\n", kPrompt},
      {"enter on an empty prompt", "\r", "", "\r\n", kPrompt},
      {"a key's sequence is no esc", "\x1b[A\r", "", "\r\n", kPrompt},
  };
  console.SetBreakCheck(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsoleDevice fresh(clock);
    Console lineConsole(fresh, clock, exitRoutine);
    lineConsole.SetBreakCheck(false);
    fresh.Type(c.typed);
    vexal::Text<255> line;
    if (c.prompt) {
      EXPECT_EQ(lineConsole.ReadPromptLine(line), !c.goesBack);
    } else {
      lineConsole.ReadLine(line);
    }
    EXPECT_EQ(line.View(), c.line);
    EXPECT_EQ(fresh.Output(), c.echo);
  }
}

TEST_F(ConsoleTest, ReadLineStopsAt255Characters) {
  device.Type(std::string(300, 'a') + "\bb\r");
  vexal::Text<255> line;
  console.ReadLine(line);
  EXPECT_EQ(line.View(), std::string(254, 'a') + "b");
  EXPECT_EQ(Output(), std::string(255, 'a') + "\b \bb\r\n");
}

// A function key's definition arrives whole, as if typed in one go.
TEST_F(ConsoleTest, LabelledDefinitionTypesItsTextInOneBurst) {
  KeyTable table = DefaultKeyTable();
  table[kKeyF1 - 1].Assign("\xfeYappU\x1bY\rU ");
  table[kKeyF1].Assign("\xfe" "Exit");  // a label cut short types nothing
  console.SetKeyTable(table);
  EXPECT_EQ(KeyTypes(console.Keys()[kKeyF1 - 1]), "\x1bY\rU ");

  device.Type("\x1bOP\x1bOQ");
  std::string got;
  ASSERT_TRUE(console.KeyAvailable());
  int reads = device.ReadCalls();
  while (console.KeyAvailable()) got.push_back(static_cast<char>(console.KeyRead()));
  EXPECT_EQ(got, "\x1bY\rU ");
  EXPECT_EQ(clock.MonotonicMs(), 0u);
  EXPECT_LE(device.ReadCalls() - reads, 1) << "the burst came from the kit's queue";

  // The line editor reads the same burst exactly.
  device.Type("\x1b[11~" "file\r");
  EXPECT_EQ(console.KeyRead(), 27);
  EXPECT_EQ(console.KeyRead(), 'Y');
  EXPECT_EQ(console.KeyRead(), '\r');
  vexal::Text<255> line;
  console.ReadLine(line);
  EXPECT_EQ(line.View(), "U file");
}

TEST_F(ConsoleTest, CtrlCEndsTheProgramOnlyWhileTheBreakCheckIsOn) {
  EXPECT_TRUE(console.BreakCheck());
  console.Write("last words");
  device.Type("\x03");
  try {
    console.KeyRead();
    FAIL() << "Ctrl-C did not end the program";
  } catch (const ExitRoutine::ExitCalled& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_EQ(Output(), "last words");

  FakeConsoleDevice pollDevice(clock);
  ExitRoutine pollExit;
  pollExit.SetTestMode(true);
  Console polled(pollDevice, clock, pollExit);
  pollDevice.Type("a\x03");
  EXPECT_TRUE(polled.KeyAvailable());
  EXPECT_EQ(polled.KeyRead(), 'a');
  EXPECT_THROW(polled.KeyAvailable(), ExitRoutine::ExitCalled);
  EXPECT_EQ(pollExit.LastExitCode(), 255);

  FakeConsoleDevice lineDevice(clock);
  ExitRoutine lineExit;
  lineExit.SetTestMode(true);
  Console lined(lineDevice, clock, lineExit);
  lineDevice.Type("ab\x03\r");
  vexal::Text<255> line;
  EXPECT_THROW(lined.ReadLine(line), ExitRoutine::ExitCalled);

  FakeConsoleDevice offDevice(clock);
  ExitRoutine offExit;
  offExit.SetTestMode(true);
  Console off(offDevice, clock, offExit);
  off.SetBreakCheck(false);
  EXPECT_FALSE(off.BreakCheck());
  offDevice.Type("\x03");
  EXPECT_TRUE(off.KeyAvailable());
  EXPECT_EQ(off.KeyRead(), 3);
  off.SetBreakCheck(true);
  offDevice.Type("\x03");
  EXPECT_THROW(off.KeyRead(), ExitRoutine::ExitCalled);
}

// Keys pasted in a flood are kept in order even beyond the kit's queue.
TEST_F(ConsoleTest, LongBurstLosesNothing) {
  std::string typed;
  for (int i = 0; i < 3000; ++i) {
    typed += static_cast<char>('a' + i % 26);
    if (i % 50 == 0) typed += "\x1b[A";
  }
  device.Type(typed);
  std::string got;
  while (console.KeyAvailable()) got.push_back(static_cast<char>(console.KeyRead()));
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    expected += static_cast<char>('a' + i % 26);
    if (i % 50 == 0) expected += "\x05";
  }
  EXPECT_EQ(got, expected);
}

// A SIGTERM during a key wait or a pause ends the program at the next slice.
TEST(ConsoleSignals, WaitsNoticeSigtermSoon) {
  dos::FakeClock clock;
  FakeConsoleDevice device(clock);
  ExitRoutine exitRoutine;
  exitRoutine.SetTestMode(true);
  exitRoutine.InstallSignalHandlers();
  {
    Console console(device, clock, exitRoutine);
    device.OnWait([](FakeConsoleDevice&) { ::raise(SIGTERM); });
    EXPECT_THROW(console.KeyRead(), ExitRoutine::ExitCalled);
    EXPECT_EQ(exitRoutine.LastExitCode(), 143);
    EXPECT_LE(clock.MonotonicMs(), 100u);
  }
  Console console(device, clock, exitRoutine);
  std::uint64_t start = clock.MonotonicMs();
  ::raise(SIGHUP);
  EXPECT_THROW(console.ScreenDelay(5000), ExitRoutine::ExitCalled);
  EXPECT_EQ(exitRoutine.LastExitCode(), 129);
  EXPECT_LE(clock.MonotonicMs() - start, 100u);
}

TEST_F(ConsoleTest, KeyReadWithNothingEverTypedFailsTheTestInsteadOfHanging) {
  EXPECT_THROW(console.KeyRead(), FakeConsoleDevice::Starved);
}

}  // namespace
}  // namespace crtx

namespace crtx {
namespace {

// After a continue the view showing is drawn again; a full-screen view in a
// window below 80x24 gives way to a note, and keys wait until it fits.
TEST(ConsoleView, ContinueAndResizeDrawTheViewShowing) {
  dos::FakeClock clock;
  FakeConsoleDevice device{clock};
  ExitRoutine exitRoutine;
  exitRoutine.SetTestMode(true);
  Console console{device, clock, exitRoutine};
  int redraws = 0;
  const ScreenView review{[&redraws] { ++redraws; }, true};
  const ScreenView lines{};

  {
    const ViewScope showing(console, lines);
    exitRoutine.OnJobSignal(SIGCONT);
    EXPECT_FALSE(console.KeyAvailable());
    EXPECT_EQ(device.Output(), "");  // command mode's lines stay as they are
  }
  const ViewScope showing(console, review);
  exitRoutine.OnJobSignal(SIGCONT);
  console.KeyAvailable();
  EXPECT_EQ(redraws, 1);

  device.SetWindowSize(12, 60);
  device.Type("k");
  exitRoutine.OnJobSignal(SIGWINCH);
  EXPECT_FALSE(console.KeyAvailable());
  EXPECT_NE(device.Output().find(kWindowTooSmall), std::string::npos);
  EXPECT_EQ(redraws, 1);
  device.SetWindowSize(30, 100);
  exitRoutine.OnJobSignal(SIGWINCH);
  EXPECT_TRUE(console.KeyAvailable());
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(console.KeyRead(), 'k');
}

}  // namespace
}  // namespace crtx
