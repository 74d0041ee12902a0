#include "terminal/terminal_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <string_view>

#include "terminal/program_fakes.h"

namespace terminal {
namespace {

using int14::PeerEventKind;
using tests::ProgramFakes;
using tests::TempCwd;

constexpr std::uint8_t kCtrlB = 2;
constexpr std::uint8_t kCtrlK = 11;

class TerminalLoopTest : public ::testing::Test {
 protected:
  TerminalLoopTest() {
    config::ApplyKeyDefaults(app.settings);
    fakes.console.SetBreakCheck(false);
  }

  // Runs loop passes until every typed key has been taken.
  void TypeAndRun(std::string_view keys) {
    fakes.device.Type(keys);
    while (fakes.device.Pending() > 0 || fakes.console.KeysBuffered()) app.loop.Pass();
  }

  ProgramFakes fakes;
  Vexal app{fakes.platform};
};

struct KeyCase {
  const char* name;
  std::string keys;
  std::uint8_t breakKey;
  std::uint8_t kissOffKey;
  std::uint8_t pageDownKey;
  std::string sent;
  std::string echoed;
  std::string scrollLine;  // line 0 of the scroll-back afterwards
  int breaks;
};

TEST_F(TerminalLoopTest, KeyRules) {
  const KeyCase cases[] = {
      {"ordinary keys", "ab", kCtrlB, kCtrlK, 26, "ab", "ab", "ab", 0},
      {"ctrl-c is sent", "\x03", kCtrlB, kCtrlK, 26, "\x03", "\x03", "\x03", 0},
      {"page down kept local", "\x1a", kCtrlB, kCtrlK, 26, "", "\x1a", std::string(1, '\0'), 0},
      {"scroll down kept local", "\x18", kCtrlB, kCtrlK, 26, "", "\x18", "\x18", 0},
      {"ctrl-c as page down still sent", "\x03", kCtrlB, kCtrlK, 3, "\x03", "\x03", "\x03", 0},
      {"scroll up opens the review", "\x05", kCtrlB, kCtrlK, 26, "", "", "", 0},
      {"page up opens the review", "\x17", kCtrlB, kCtrlK, 26, "", "", "", 0},
      {"break key", "\x02", kCtrlB, kCtrlK, 26, "", "", "", 1},
      {"kiss-off key", "\x0b", kCtrlB, kCtrlK, 26, "\xC0\xFF\xC0", "", "", 0},
      {"one code for break and kiss-off", "\x02", kCtrlB, kCtrlB, 26, "\xC0\xFF\xC0", "", "", 1},
      {"one code for scroll up and break", "\x05", 5, kCtrlK, 26, "", "", "", 1},
      {"unset keys are ordinary", "\x02\x0b", config::kNoKey, config::kNoKey, 26, "\x02\x0b",
       "\x02\x0b", "\x02\x0b", 0},
      {"backspace erases", "ab\bc", kCtrlB, kCtrlK, 26, "ab\bc", "ab\b \bc", "ac", 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFakes f;
    Vexal a{f.platform};
    config::ApplyKeyDefaults(a.settings);
    a.settings.BreakKey = c.breakKey;
    a.settings.KissOffKey = c.kissOffKey;
    a.settings.PageDownKey = c.pageDownKey;
    f.console.SetBreakCheck(false);
    f.device.Type(c.keys);
    while (f.device.Pending() > 0 || f.console.KeysBuffered()) a.loop.Pass();

    EXPECT_EQ(f.peer.Sent(0), c.sent);
    EXPECT_EQ(f.Screen(), c.echoed);
    EXPECT_EQ(a.scroll.Line(0).View(), c.scrollLine);
    int breaks = 0;
    for (const auto& e : f.peer.Events()) breaks += e.kind == PeerEventKind::kBreak;
    EXPECT_EQ(breaks, c.breaks);
    EXPECT_FALSE(a.loop.QuitRequested());
  }
}

TEST_F(TerminalLoopTest, ReviewKeyHandsTheKeyboardToTheReview) {
  for (int i = 0; i < 40; ++i) fakes.peer.Feed(0, "line\r\n");
  app.loop.ReceivePending();
  fakes.device.ClearOutput();
  fakes.peer.ClearSent(0);

  // Ctrl-E opens the review, Ctrl-E moves it, CR ends it: none of them is
  // sent, and the newest lines are drawn again at the end.
  TypeAndRun("\x05\x05\r");
  EXPECT_EQ(fakes.peer.Sent(0), "");
  const std::string screen = fakes.Screen();
  EXPECT_NE(screen.find("\x1b[1L"), std::string::npos);
  EXPECT_NE(screen.rfind("\x1b[2J"), std::string::npos);
  EXPECT_GT(screen.rfind("\x1b[2J"), screen.find("\x1b[1L"));
}

TEST_F(TerminalLoopTest, TypedLineGoesToTheCaptureAtCr) {
  TempCwd dir;
  ASSERT_TRUE(app.capture.Stream.Create("cap.txt"));
  app.capture.Open = true;

  TypeAndRun("abc\bd");
  EXPECT_EQ(app.loop.TypedLine().View(), "abd");
  TypeAndRun("\r\b\bx\r");
  EXPECT_TRUE(app.loop.TypedLine().Empty());

  EXPECT_EQ(fakes.peer.Sent(0), "abc\bd\r\b\bx\r");
  EXPECT_EQ(fakes.Screen(), "abc\b \bd\r\n\b \b\b \bx\r\n");
  ASSERT_TRUE(CaptureClose(app.capture));
  EXPECT_EQ(dir.ReadFile("cap.txt"), "abd\r\nx\r\n");
}

// A flood is taken a pass at a time, so a key typed meanwhile is answered
// before the rest; nothing is lost or reordered on the screen.
TEST_F(TerminalLoopTest, KeysAreLookedAtBetweenPassesOfAFlood) {
  const std::string flood(5 * kReceivePassBytes, 'f');
  fakes.peer.Feed(0, flood);
  EXPECT_TRUE(app.loop.ReceivePending());
  EXPECT_EQ(fakes.peer.Receivable(0), flood.size() - kReceivePassBytes);
  fakes.device.Type("k");
  app.loop.Pass();  // the key, not the line
  EXPECT_EQ(fakes.peer.Sent(0), "k");
  EXPECT_EQ(fakes.peer.Receivable(0), flood.size() - kReceivePassBytes);
  while (app.loop.Pass()) {
  }
  EXPECT_EQ(fakes.Screen(), std::string(kReceivePassBytes, 'f') + "k" +
                                std::string(flood.size() - kReceivePassBytes, 'f'));
}

// The capture is in its file as it runs: once the loop has shown what came,
// and before it acts on a key; not one write per byte meanwhile.
TEST_F(TerminalLoopTest, CaptureIsInItsFileOnceWhatCameIsShown) {
  TempCwd dir;
  ASSERT_TRUE(app.capture.Stream.Create("cap.txt"));
  app.capture.Open = true;
  fakes.peer.Feed(0, "first\r\nhalf a li");
  // Written out once the line is drained, before the next pass puts it on
  // the screen.
  EXPECT_TRUE(app.loop.Pass());
  EXPECT_EQ(dir.ReadFile("cap.txt"), "first\r\n\nhalf a li");
  EXPECT_EQ(fakes.device.Output(), "") << "the screen is flushed at the next look at the keys";
  EXPECT_FALSE(app.loop.Pass());
  EXPECT_EQ(fakes.device.Output(), "first\r\n\nhalf a li");
  fakes.peer.Feed(0, "ne\r");
  app.loop.ReceivePending();
  TypeAndRun("x");
  EXPECT_EQ(dir.ReadFile("cap.txt"), "first\r\n\nhalf a line\r\n");
  TypeAndRun("\r");
  EXPECT_FALSE(app.loop.Pass());
  EXPECT_EQ(dir.ReadFile("cap.txt"), "first\r\n\nhalf a line\r\nx\r\n");
  ASSERT_TRUE(CaptureClose(app.capture));
}

TEST_F(TerminalLoopTest, TypedLineStaysCutAt255) {
  TypeAndRun(std::string(300, 'k'));
  EXPECT_EQ(app.loop.TypedLine().Length(), 255u);
  EXPECT_EQ(fakes.peer.Sent(0).size(), 300u);
}

TEST_F(TerminalLoopTest, ReceivedTextOnScreenScrollBackAndCapture) {
  TempCwd dir;
  ASSERT_TRUE(app.capture.Stream.Create("cap.txt"));
  app.capture.Open = true;
  fakes.peer.Feed(0, "\x1b[31mred\x1b[0m z\x1a\r\nnext");

  EXPECT_TRUE(app.loop.ReceivePending());
  EXPECT_FALSE(app.loop.ReceivePending());

  // Colour sequences reach the screen but not the scroll-back; Ctrl-Z is 20,
  // which the display filter keeps from the screen; CR is a line end and a
  // received LF stays as it came.
  EXPECT_EQ(fakes.Screen(), "\x1b[31mred\x1b[0m z\r\n\nnext");
  EXPECT_EQ(app.scroll.Line(0).View(), "red z\x14");
  EXPECT_EQ(app.scroll.Line(1).View(), "\nnext");
  ASSERT_TRUE(CaptureClose(app.capture));
  EXPECT_EQ(dir.ReadFile("cap.txt"), "\x1b[31mred\x1b[0m z\x14\r\n\nnext");
}

// Every byte value in one burst: none is lost or changed on the way to the
// capture, Ctrl-Z aside; the screen gets what the display filter passes, and
// the scroll-back what its own filter and the line rules leave.
TEST_F(TerminalLoopTest, EveryByteValueReachesCaptureAndScrollBackFilteredOnScreen) {
  TempCwd dir;
  ASSERT_TRUE(app.capture.Stream.Create("cap.txt"));
  app.capture.Open = true;
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  fakes.peer.Feed(0, all);

  EXPECT_TRUE(app.loop.ReceivePending());
  EXPECT_EQ(fakes.peer.Receivable(0), 0u);

  std::string shown;
  for (int c = 0; c < 256; ++c) {
    if (c == 13) {
      shown += "\r\n";
    } else {
      shown += static_cast<char>(c == 26 ? 20 : c);
    }
  }
  // ESC and the bytes up to "0" make one dropped sequence; DEL is dropped.
  std::string onScreen = "\a\b\t\n\r\n";
  for (int c = '1'; c < 127; ++c) onScreen += static_cast<char>(c);
  for (int c = 128; c < 256; ++c) onScreen += static_cast<char>(c);
  EXPECT_EQ(fakes.Screen(), onScreen);
  ASSERT_TRUE(CaptureClose(app.capture));
  EXPECT_EQ(dir.ReadFile("cap.txt"), shown);

  // BS takes 7 back, CR ends line 0, ESC up to "m" stays out, and the rest
  // wraps at 80 characters.
  std::string rest;
  for (int c = 14; c < 27; ++c) rest += static_cast<char>(c == 26 ? 20 : c);
  for (int c = 'm' + 1; c < 256; ++c) rest += static_cast<char>(c);
  ASSERT_EQ(app.scroll.LineCount(), 2);
  EXPECT_EQ(app.scroll.Line(0).View(), std::string_view("\0\1\2\3\4\5\6\t\n\v\f", 11));
  EXPECT_EQ(app.scroll.Line(1).View(), rest.substr(0, 80));
  EXPECT_EQ(app.scroll.Line(2).View(), rest.substr(80));
}

TEST_F(TerminalLoopTest, KeysComeBeforeTheSerialPort) {
  fakes.peer.Feed(0, "rx");
  fakes.device.Type("k");
  EXPECT_TRUE(app.loop.Pass());
  EXPECT_EQ(fakes.peer.Receivable(0), 2u);  // a pass with a key reads no port
  EXPECT_TRUE(app.loop.Pass());
  EXPECT_EQ(fakes.peer.Receivable(0), 0u);
  EXPECT_FALSE(app.loop.Pass());
  EXPECT_EQ(fakes.Screen(), "krx");
}

TEST_F(TerminalLoopTest, FailedCaptureWriteEndsTheCaptureAndTheTerminalGoesOn) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(app.capture.Stream.Append("/dev/full"));
  app.capture.Open = true;
  app.capture.Name.Assign("/dev/full");

  const std::string burst(3 * kCaptureBufferSize, 'x');
  fakes.peer.Feed(0, burst);
  fakes.peer.Feed(0, "after");
  while (app.loop.ReceivePending()) {
  }

  EXPECT_FALSE(app.capture.Open);
  EXPECT_TRUE(app.capture.Name.Empty());
  const std::string screen = fakes.Screen();
  EXPECT_NE(screen.find(kCaptureWriteError), std::string::npos);
  EXPECT_EQ(screen.find(kCaptureWriteError), screen.rfind(kCaptureWriteError));
  EXPECT_EQ(screen.substr(screen.size() - 5), "after");
}

// A disk that fills part way through: the capture ends once, and the file
// keeps the text that did reach it, whole blocks of what was received.
TEST_F(TerminalLoopTest, CaptureThatFillsTheDiskKeepsWhatWasWritten) {
  TempCwd dir;
  ASSERT_TRUE(app.capture.Stream.Create("cap.txt"));
  app.capture.Open = true;
  app.capture.Name.Assign("cap.txt");
  // A file size limit stands in for the full disk: writes past it fail.
  constexpr rlim_t kRoom = 6000;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = kRoom;
  const sighandler_t savedXfsz = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  fakes.peer.Feed(0, std::string(3 * kCaptureBufferSize, 'x'));
  fakes.peer.Feed(0, "after");
  while (app.loop.ReceivePending()) {
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedXfsz);

  EXPECT_FALSE(app.capture.Open);
  const std::string screen = fakes.Screen();
  EXPECT_EQ(screen.find(kCaptureWriteError), screen.rfind(kCaptureWriteError));
  EXPECT_NE(screen.find(kCaptureWriteError), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 5), "after");
  const std::string kept = dir.ReadFile("cap.txt");
  EXPECT_GE(kept.size(), kCaptureBufferSize);
  EXPECT_LE(kept.size(), kRoom);
  EXPECT_EQ(kept, std::string(kept.size(), 'x'));
}

// CrLfOneLine:ON drops the LF of a CR LF wherever the line goes; off, as by
// default, each of the two moves down.
TEST_F(TerminalLoopTest, CrLfIsOneLineEndOnlyWhenAskedFor) {
  struct Case {
    const char* flag;
    std::string shown;
  };
  const Case cases[] = {
      {"ON", "one\r\ntwo\r\n\r\nthree\n\r\nfour"},
      {"", "one\r\n\ntwo\r\n\n\r\n\nthree\n\r\nfour"},
      {"on", "one\r\n\ntwo\r\n\n\r\n\nthree\n\r\nfour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    TempCwd dir;
    ProgramFakes f;
    Vexal a{f.platform};
    config::ApplyKeyDefaults(a.settings);
    a.settings.CrLfOneLine.Assign(c.flag);
    f.console.SetBreakCheck(false);
    ASSERT_TRUE(a.capture.Stream.Create("cap.txt"));
    a.capture.Open = true;
    f.peer.Feed(0, "one\r\ntwo\r\n\r\nthree\n\rfour");
    f.device.Type("\x1b", 1000);
    f.device.Type("q\r", 1200);
    a.loop.Run();
    EXPECT_NE(f.Screen().find(c.shown), std::string::npos) << f.Screen();
    ASSERT_TRUE(CaptureClose(a.capture));
    // The capture writes a line end as CR LF, and keeps a lone LF.
    EXPECT_EQ(dir.ReadFile("cap.txt").substr(0, 3 + 2 + 3 + 2), std::string(c.flag) == "ON"
                                                                    ? "one\r\ntwo\r\n"
                                                                    : "one\r\n\ntwo\r");
  }
}

TEST_F(TerminalLoopTest, EscOpensCommandModeAndQuitEndsTheLoop) {
  fakes.peer.Feed(0, "hello");
  fakes.device.Type("\x1b");
  fakes.device.Type("q\r", fakes.clock.MonotonicMs() + 200);
  app.loop.Run();
  EXPECT_TRUE(app.loop.QuitRequested());
  const std::string screen = fakes.Screen();
  EXPECT_NE(screen.find(kCommandPrompt), std::string::npos);
  EXPECT_EQ(fakes.peer.Sent(0), "");  // ESC is not sent
}

TEST_F(TerminalLoopTest, IdleLoopWaitsOnTheServiceInsteadOfSpinning) {
  fakes.device.Type("\x1b", 10'000);
  fakes.device.Type("q\r", 10'200);
  fakes.peer.FeedAt(5'000, 0, "late");
  app.loop.Run();
  // 10 fake seconds, woken only by the byte and the key: one wait for each.
  EXPECT_EQ(fakes.peer.WaitCount(), 2u);
  EXPECT_NE(fakes.Screen().find("late"), std::string::npos);
}

}  // namespace
}  // namespace terminal
