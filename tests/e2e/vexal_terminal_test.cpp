// The terminal against a pty standing in for the TNC's serial line: what it
// sends at start-up, typed keys on the line, received text on the screen,
// the review, and the ways out with the tty put back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

class VexalTerminal : public testing::Test {
 protected:
  // Starts `vexal 1` on the pty line and waits until the start-up has ended
  // with the command-mode call, after which the terminal loop runs.
  void StartTerminal(std::string configuration, std::vector<std::string> extraArgs = {}) {
    ASSERT_TRUE(line.Ok());
    dir.Write("VEXAL.CFG", configuration);
    std::vector<std::string> args{"1"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    ASSERT_TRUE(screen.Start(VexalLaunch(dir, args, line.Path())));
    ASSERT_TRUE(line.WaitForBytes(kCommandCall));
    ASSERT_TRUE(screen.WaitForText(kHitEsc, AtRow(4)));
  }

  void Quit() {
    QuitFromCommandMode(screen);
  }

  TempDir dir;
  PtyLine line;
  ScreenSession screen;
};

TEST_F(VexalTerminal, StartsWithBannerAndCallsTheCommandMode) {
  StartTerminal(EmptyConfiguration(), {"-p"});
  EXPECT_TRUE(screen.Contains(kBanner, AtRow(1)));
  EXPECT_TRUE(screen.IsReverse(4, 1));
  // Without start-up options the TNC hears only the command-mode call.
  line.Drain(Millis(100));
  EXPECT_EQ(line.Received(), kCommandCall);
  // The option in small letters hides the function-key line.
  EXPECT_NE(screen.Raw().find("\x1b[>1h\r\n"), std::string::npos) << screen.Report();
  Quit();
}

TEST_F(VexalTerminal, TypedKeysGoToTheTncExceptTheTerminalsOwn) {
  StartTerminal(EmptyConfiguration());
  line.ClearReceived();
  // Ctrl-C is sent and does not end the program; Ctrl-E (scroll up, with
  // nothing to review) and Ctrl-Z (page down) are not sent.
  screen.Type("ab" + keys::Ctrl('C') + keys::Ctrl('E') + keys::Ctrl('Z') + "d" +
              std::string(keys::kBackspace) + "e\r");
  ASSERT_TRUE(line.WaitForBytes("e\r"));
  EXPECT_EQ(line.Received(), "ab\x03" "d\x08" "e\r");
  // Typed text is echoed by the terminal itself; BS erases on the screen.
  ASSERT_TRUE(screen.WaitForText("abe", At(6, 1)));
  EXPECT_FALSE(screen.Contains("abd"));
  EXPECT_FALSE(screen.ExitCode().has_value());
  Quit();
  EXPECT_EQ(screen.ExitCode(), 0);
}

TEST_F(VexalTerminal, ShowsReceivedText) {
  StartTerminal(EmptyConfiguration());
  line.Write("*** CONNECTED to REMOTE\rWelcome, \x1b[32mgreen\x1b[0m station\r");
  ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE", At(6, 1)));
  ASSERT_TRUE(screen.WaitForText("Welcome, green station", At(7, 1)));
  // A received Ctrl-Z becomes code 20, a control the display filter keeps
  // from the screen; it is not the end of anything.
  line.Write("\x1a" "after\r");
  ASSERT_TRUE(screen.WaitForText("after"));
  EXPECT_EQ(screen.Raw().find_first_of("\x14\x1a"), std::string::npos) << screen.Report();
  Quit();
}

// A station that sets the window title, writes the clipboard and asks the
// user's terminal for its cursor position: none of it reaches the terminal,
// so no answer comes back as typed keys and the next line goes to the TNC.
TEST_F(VexalTerminal, AHostileStationCannotDriveTheUsersTerminal) {
  StartTerminal(EmptyConfiguration());
  line.ClearReceived();
  line.Write("\x1b]2;pwned\a\x1b]52;c;aGVsbG8=\x1b\\\x1b[6n\x1b[c\x1b[31mred\x1b[0m text\r");
  ASSERT_TRUE(screen.WaitForText("red text", At(6, 1)));
  EXPECT_EQ(screen.Raw().find("\x1b]"), std::string::npos) << screen.Report();
  EXPECT_EQ(screen.Raw().find("\x1b[6n"), std::string::npos) << screen.Report();
  EXPECT_EQ(screen.Raw().find("\x1b[c"), std::string::npos) << screen.Report();
  EXPECT_NE(screen.Raw().find("\x1b[31mred"), std::string::npos) << screen.Report();
  screen.Type("next line\r");
  ASSERT_TRUE(line.WaitForBytes("next line\r"));
  EXPECT_EQ(line.Received(), "next line\r");
  EXPECT_FALSE(screen.Contains(kCommandPrompt)) << screen.Report();
  Quit();
}

TEST_F(VexalTerminal, QuitEndsWithCodeZeroAndTheTtyRestored) {
  StartTerminal(EmptyConfiguration());
  screen.Type(keys::kEsc);
  // Command mode clears the screen and shows the capture state above its prompt.
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  EXPECT_TRUE(screen.Contains("Not Download ...", At(2, 1))) << screen.Report();
  EXPECT_FALSE(screen.Contains(kBanner)) << screen.Report();
  screen.Type("Q\r");
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 0);
  EXPECT_TRUE(screen.Contains(kEndText)) << screen.Report();
  EXPECT_TRUE(screen.TtyRestored());
}

TEST_F(VexalTerminal, CommandModeTReturnsToTheTerminal) {
  StartTerminal(EmptyConfiguration());
  // The first line of the run is never shown again, so a second one is kept.
  line.Write("first\rkept line\r");
  ASSERT_TRUE(screen.WaitForText("kept line"));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("t\r");
  // Back in the terminal the screen is drawn again from the scroll-back.
  ASSERT_TRUE(screen.WaitForNoText(kCommandPrompt));
  ASSERT_TRUE(screen.WaitForText("kept line", At(1, 1)));
  line.ClearReceived();
  screen.Type("x");
  EXPECT_TRUE(line.WaitForBytes("x"));
  Quit();
}

TEST_F(VexalTerminal, EndingSignalsRestoreTheTty) {
  // SIGTERM and SIGHUP end the program in order; the others as they would
  // end any program, the tty put back first.
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(signal);
    dir.Write("VEXAL.CFG", EmptyConfiguration());
    ScreenSession session;
    ASSERT_TRUE(session.Start(VexalLaunch(dir, {"1"}, line.Path())));
    ASSERT_TRUE(line.WaitForBytes(kCommandCall));
    line.ClearReceived();
    ASSERT_TRUE(session.WaitForText(kHitEsc));
    session.Signal(signal);
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 128 + signal);
    EXPECT_TRUE(session.TtyRestored());
  }
}

// A tty that hangs up ends the program as SIGHUP does, even when it was not
// the controlling terminal and so no SIGHUP came.
TEST_F(VexalTerminal, ATtyThatHangsUpWithoutSighupEndsTheProgram) {
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  ScreenSession session;
  Launch launch = VexalLaunch(dir, {"1"}, line.Path());
  launch.controllingTty = false;
  ASSERT_TRUE(session.Start(launch));
  ASSERT_TRUE(session.WaitForText(kHitEsc));
  session.HangUp();
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitCode(), 128 + SIGHUP);
}

// A capture running when an ending signal comes is on disk afterwards, the
// received lines still in its buffer included.
TEST_F(VexalTerminal, EndingSignalsWriteOutARunningCapture) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string name = "sig" + std::to_string(signal) + ".txt";
    dir.Write("VEXAL.CFG", EmptyConfiguration());
    ScreenSession session;
    ASSERT_TRUE(session.Start(VexalLaunch(dir, {"1"}, line.Path())));
    ASSERT_TRUE(line.WaitForBytes(kCommandCall));
    ASSERT_TRUE(session.WaitForText(kHitEsc));
    session.Type(keys::kEsc);
    ASSERT_TRUE(session.WaitForText(kCommandPrompt));
    session.Type("F\r");
    ASSERT_TRUE(session.WaitForText("FILE: U,D,C,T,Help >"));
    session.Type("D " + name + "\r");
    ASSERT_TRUE(session.WaitForText("DownLoad Start !!!"));
    ASSERT_TRUE(session.WaitForNoText("FILE: U,D,C,T,Help >"));
    line.Write("kept on disk\r");
    ASSERT_TRUE(session.WaitForText("kept on disk"));
    session.Signal(signal);
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(dir.Read(name), "kept on disk\r\n");
    EXPECT_TRUE(session.TtyRestored());
  }
}

TEST_F(VexalTerminal, PortArgumentsThatMeanPortOne) {
  // Only the low 8 bits of the number count, after any leading blanks.
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  for (const char* port : {"257", " 1"}) {
    SCOPED_TRACE(port);
    line.ClearReceived();
    ScreenSession session;
    ASSERT_TRUE(session.Start(VexalLaunch(dir, {port}, line.Path())));
    ASSERT_TRUE(line.WaitForBytes(kCommandCall));
    ASSERT_TRUE(session.WaitForText(kHitEsc));
    session.Type(keys::kEsc);
    ASSERT_TRUE(session.WaitForText(kCommandPrompt));
    session.Type("q\r");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
  }
}

TEST_F(VexalTerminal, SendsTheConfiguredStartUpSequence) {
  StartTerminal(DosText({"StartKissOff:ON", "StartParamSet:ON", "MYCALL N0CALL", "ECHO OFF",
                         "*** END"}));
  // KISS exit first; the commands only after the TNC's prompt.
  std::string got = line.Received();
  ASSERT_EQ(got, "\xC0\xFF\xC0" "\x03\r");
  line.ClearReceived();
  line.Write("cmd:");
  ASSERT_TRUE(line.WaitForBytes("MYCALL N0CALL\rECHO OFF\r\x03\r"));
  EXPECT_EQ(line.Received(), "MYCALL N0CALL\rECHO OFF\r\x03\r");
  Quit();
}

TEST_F(VexalTerminal, SmallKeldraOptionReadsKeldraCfg) {
  ASSERT_TRUE(line.Ok());
  dir.Write("VEXAL.CFG", DosText({"StartParamSet:ON", "FROM VEXAL", "*** END"}));
  dir.Write("KELDRA.CFG", DosText({"StartParamSet:ON", "FROM KELDRA", "*** END"}));
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1", "-keldra"}, line.Path())));
  ASSERT_TRUE(line.WaitForBytes(kCommandCall));
  line.Write("cmd:");
  ASSERT_TRUE(line.WaitForBytes("FROM KELDRA\r"));
  EXPECT_EQ(line.Received().find("FROM VEXAL"), std::string::npos);
  ASSERT_TRUE(screen.WaitForText(kHitEsc));
  Quit();
}

// Received text in the chosen character set, on a UTF-8 console; a character
// split across reads shows once, whole; a typed character goes to the line
// in the code page.
TEST_F(VexalTerminal, ShowsReceivedTextInTheChosenCharacterSet) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string env;
    std::string received;  // the first two bytes of the second word come apart
    std::string shown;
    std::string typed;
    std::string onLine;
  } cases[] = {
      {"auto", {"1"}, "", "caf\xc3\xa9 \xe2\x94\x80\xc4", "café ──", "é", "\x82"},
      {"cp932", {"--charset", "cp932", "1"}, "", "\x93\xfa \x96\x7b", "日 本", "あ", "\x82\xa0"},
      {"the driver's default", {"1", "-KELDRA"}, "", "\x93\xfa \x96\x7b", "日 本", "あ", "\x82\xa0"},
      {"from the environment", {"1"}, "VEXAL_CHARSET=latin1", "\xe9t\xe9 \xe9\xe9", "été éé", "é", "\xe9"},
  };
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  dir.Write("KELDRA.CFG", EmptyConfiguration());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyLine tnc;
    ScreenSession session;
    Launch launch = VexalLaunch(dir, c.args, tnc.Path());
    launch.env.push_back("LC_ALL=C.UTF-8");
    if (!c.env.empty()) launch.env.push_back(c.env);
    ASSERT_TRUE(session.Start(launch));
    ASSERT_TRUE(tnc.WaitForBytes(kCommandCall));
    ASSERT_TRUE(session.WaitForText(kHitEsc));
    const std::size_t cut = c.received.find(' ') + 2;
    tnc.Write(c.received.substr(0, cut));
    ASSERT_TRUE(session.WaitForText(c.shown.substr(0, c.shown.find(' '))));
    tnc.Write(c.received.substr(cut) + "\r");
    ASSERT_TRUE(session.WaitForText(c.shown, At(6, 1)));
    tnc.ClearReceived();
    session.Type(c.typed + "\r");
    ASSERT_TRUE(tnc.WaitForBytes(c.onLine + "\r"));
    EXPECT_EQ(tnc.Received(), c.onLine + "\r");
    session.Type(keys::kEsc);
    ASSERT_TRUE(session.WaitForText(kCommandPrompt));
    session.Type("q\r");
    ASSERT_TRUE(session.WaitForExit());
  }
}

// Starts the terminal as a shell's job with 40 received lines, and opens the
// review on the page from line 2 to line 25.
class VexalReview : public VexalTerminal {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    dir.Write("VEXAL.CFG", DosText({"ScreenLineSize:24"}));
    Launch launch = VexalLaunch(dir, {"1"}, line.Path());
    launch.asJob = true;
    ASSERT_TRUE(screen.Start(launch));
    ASSERT_TRUE(line.WaitForBytes(kCommandCall));
    ASSERT_TRUE(screen.WaitForText(kHitEsc));
    std::string lines;
    for (int i = 1; i <= 40; ++i) {
      lines += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r";
    }
    line.Write(lines);
    ASSERT_TRUE(screen.WaitForText("line 40"));
    screen.Type(keys::Ctrl('E'));
    screen.Type(keys::kPageUp);
    ASSERT_TRUE(screen.WaitForText("line 25", AtRow(24)));
  }

  testing::AssertionResult WaitForRedraw(std::size_t after) {
    return screen.WaitUntil([&] { return screen.Raw().find("\x1b[2J", after) != std::string::npos; },
                            "the screen drawn again");
  }
};

TEST_F(VexalReview, StopGivesTheTtyBackAndContinueDrawsTheViewAgain) {
  screen.Signal(SIGTSTP);
  ASSERT_TRUE(screen.WaitForStopped());
  EXPECT_TRUE(screen.TtyRestored());
  const std::size_t before = screen.Raw().size();
  screen.Signal(SIGCONT);
  ASSERT_TRUE(WaitForRedraw(before));
  ASSERT_TRUE(screen.WaitForText("line 25", AtRow(24)));
  EXPECT_TRUE(screen.Contains("line 02", AtRow(1))) << screen.Report();
  EXPECT_EQ(screen.TtyModes().c_lflag & (ICANON | ECHO | ISIG), 0u);
  // The keys work as before: ESC ends the review.
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("line 40"));
  Quit();
}

TEST_F(VexalReview, ASmallWindowIsToldTheViewNeedsTheWholeScreen) {
  screen.Resize(12, 60);
  ASSERT_TRUE(screen.WaitForText("needs a window of at least 80x24"));
  // Keys wait until the view can be shown.
  screen.Type(keys::kDown);
  line.Drain(Millis(200));
  screen.Pump();
  EXPECT_TRUE(screen.Contains("needs a window of at least 80x24")) << screen.Report();
  // A larger window shows the page in its 80x24 place, then the key acts.
  screen.Resize(30, 100);
  ASSERT_TRUE(screen.WaitForText("line 26", AtRow(24)));
  EXPECT_TRUE(screen.Contains("line 03", AtRow(1))) << screen.Report();
  EXPECT_FALSE(screen.Contains("80x24")) << screen.Report();
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("line 40"));
  Quit();
}

TEST_F(VexalTerminal, ReviewShowsOlderLinesAndEscShowsTheNewestAgain) {
  StartTerminal(DosText({"ScreenLineSize:24"}));
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "line " + std::string(i < 10 ? "0" : "") +
                                         std::to_string(i) + "\r";
  line.Write(lines);
  ASSERT_TRUE(screen.WaitForText("line 40"));
  // The first key opens the review without moving; Page Up goes to the top.
  screen.Type(keys::Ctrl('E'));
  screen.Type(keys::kPageUp);
  ASSERT_TRUE(screen.WaitForNoText("line 40"));
  ASSERT_TRUE(screen.WaitForText("line 25", AtRow(24)));
  EXPECT_TRUE(screen.Contains("line 02", AtRow(1))) << screen.Report();
  // Scroll down moves the view a whole page on after an upward move.
  screen.Type(keys::kDown);
  ASSERT_TRUE(screen.WaitForText("line 26", AtRow(24)));
  EXPECT_TRUE(screen.Contains("line 03", AtRow(1))) << screen.Report();
  // Nothing is read from the line while the review runs.
  line.Write("late\r");
  line.Drain(Millis(200));
  screen.Pump();
  EXPECT_FALSE(screen.Contains("late"));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("late"));
  EXPECT_TRUE(screen.Contains("line 40")) << screen.Report();
  EXPECT_FALSE(screen.Contains("line 02")) << screen.Report();
  Quit();
}

}  // namespace
}  // namespace e2e
