// The terminal against the simulated TNC started by the `sim` line: the
// TNC's prompt after start-up, its echo and answers, a connect and a chat
// with the remote station, and the start-up sequences as the TNC saw them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

class VexalWithTncsim : public testing::Test {
 protected:
  // The link runs unlimited so that no test waits for the radio.
  void StartTerminal(const std::string& configuration, const std::string& simOptions = "--rate=0") {
    dir.Write("VEXAL.CFG", configuration);
    std::string comlines = "sim:" + simOptions + ",--dir=" + dir.Path() + ",--log=" + LogPath();
    ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, comlines)));
    ASSERT_TRUE(screen.WaitForText(kHitEsc, AtRow(4)));
    ASSERT_TRUE(screen.WaitForText("cmd:"));
  }

  std::string LogPath() const { return dir.File("tncsim.log"); }

  void Quit() {
    QuitFromCommandMode(screen);
    EXPECT_EQ(screen.ExitCode(), 0);
    EXPECT_TRUE(screen.TtyRestored());
  }

  TempDir dir;
  ScreenSession screen;
};

TEST_F(VexalWithTncsim, TheTncEchoesAndAnswersCommands) {
  StartTerminal(EmptyConfiguration());
  // The terminal shows the key itself and the TNC echoes it once more (the
  // two need not stand together: the TNC may still be answering the start-up).
  const int before = screen.Count("x");
  screen.Type("x");
  ASSERT_TRUE(screen.WaitUntil([&] { return screen.Count("x") == before + 2; },
                               "x shown twice"));
  screen.Type("\r");
  ASSERT_TRUE(screen.WaitForText("EH?"));
  screen.Type("MYCALL N0CALL\r");
  ASSERT_TRUE(screen.WaitForText("MYCALL was NOCALL"));
  ASSERT_TRUE(screen.WaitForFileText(LogPath(), "cmd MYCALL N0CALL\n"));
  Quit();
}

// --line gives the typed port its endpoint; the rest of the table stays.
TEST_F(VexalWithTncsim, LineOptionGivesThePortItsEndpoint) {
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  const std::string sim = "sim:--rate=0,--dir=" + dir.Path() + ",--log=" + LogPath();
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"--line", sim, "2"}, dir.File("no-such-device"))));
  ASSERT_TRUE(screen.WaitForText("cmd:"));
  Quit();
}

// A TNC-2 ends its answers with CR alone; the start-up shows each on a line
// of its own, as the terminal loop would.
TEST_F(VexalWithTncsim, StartUpAnswersEndingInABareCrStandOnLinesOfTheirOwn) {
  StartTerminal(DosText({"StartParamSet:ON", "MYCALL N0CALL", "ECHO OFF", "*** END"}),
                "--rate=0,--cr-only");
  ASSERT_TRUE(screen.WaitForText("MYCALL was NOCALL", At(0, 1)));
  ASSERT_TRUE(screen.WaitForText("ECHO was ON", At(0, 1)));
  screen.Type("C REMOTE\r");
  ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE", At(0, 1)));
  ASSERT_TRUE(screen.WaitForText("REMOTE here, a simulated station.", At(0, 1)));
  Quit();
}

TEST_F(VexalWithTncsim, ConnectsAndChatsWithTheRemoteStation) {
  // With the TNC's echo off each typed line shows once.
  StartTerminal(DosText({"StartParamSet:ON", "ECHO OFF", "*** END"}));
  screen.Type("C REMOTE\r");
  ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE"));
  ASSERT_TRUE(screen.WaitForText("REMOTE here, a simulated station."));
  screen.Type("good evening\r");
  ASSERT_TRUE(screen.WaitForText("You said: good evening"));
  // Once as typed, once in the answer.
  EXPECT_EQ(screen.Count("good evening"), 2) << screen.Report();
  // Ctrl-C is the TNC's, not the terminal's: back at its prompt, connected.
  screen.Type(keys::Ctrl('C'));
  ASSERT_TRUE(screen.WaitForText("cmd:"));
  screen.Type("D\r");
  ASSERT_TRUE(screen.WaitForText("*** DISCONNECTED"));
  Quit();
}

TEST_F(VexalWithTncsim, ReviewGoesBackOverTheSessionAndEscReturns) {
  // AUTOLF OFF: one screen line per line of the station.
  StartTerminal(DosText({"ScreenLineSize:24", "StartParamSet:ON", "ECHO OFF", "AUTOLF OFF",
                         "*** END"}));
  screen.Type("C REMOTE\r");
  ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE"));
  // More than a screenful: the station's help three times, then a last line.
  for (std::string word : {"one", "two", "last words"}) {
    screen.Type("HELP\r" + word + "\r");
    ASSERT_TRUE(screen.WaitForText("You said: " + word));
  }
  ASSERT_FALSE(screen.Contains("*** CONNECTED to REMOTE")) << screen.Report();
  screen.Type(keys::kUp);
  screen.Type(keys::kPageUp);
  ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE"));
  EXPECT_FALSE(screen.Contains("You said: last words")) << screen.Report();
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("You said: last words"));
  EXPECT_FALSE(screen.Contains("*** CONNECTED to REMOTE")) << screen.Report();
  Quit();
}

TEST_F(VexalWithTncsim, TheTncSeesTheConfiguredStartUp) {
  StartTerminal(DosText({"StartKissOff:ON", "StartSendBreak:ON", "StartParamSet:ON",
                         "MYCALL N0CALL", "PACLEN 200", "*** END"}));
  ASSERT_TRUE(screen.WaitForFileText(LogPath(), "cmd PACLEN 200\n"));
  // In order: the KISS exit, the break of the start-up, the break that calls
  // command mode for the commands, then the commands themselves.
  std::istringstream log(dir.Read("tncsim.log"));
  std::string seen;
  for (std::string entry; std::getline(log, entry);) {
    if (entry == "kiss-exit" || entry == "break" || entry.rfind("cmd ", 0) == 0) {
      seen += entry + "; ";
    }
  }
  EXPECT_EQ(seen, "kiss-exit; break; break; cmd MYCALL N0CALL; cmd PACLEN 200; ")
      << dir.Read("tncsim.log");
  ASSERT_TRUE(screen.WaitForText("PACLEN was 128"));
  Quit();
}

// The simulator on a pty of its own, reached as a device line.
TEST(VexalWithTncsimPty, ReachesTheTncThroughItsPty) {
  TempDir dir;
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  ScreenSession tnc;
  Launch sim;
  sim.program = TNCSIM_BIN;
  sim.args = {"--pty", "--rate=0", "--dir=" + dir.Path()};
  ASSERT_TRUE(tnc.Start(sim));
  ASSERT_TRUE(tnc.WaitForText("/dev/", At(1, 1)));
  std::string path = tnc.Row(1);
  path = path.substr(path.find("/dev/"));

  ScreenSession screen;
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, path)));
  ASSERT_TRUE(screen.WaitForText("cmd:"));
  screen.Type("C REMOTE\r");
  ASSERT_TRUE(screen.WaitForText("REMOTE here, a simulated station."));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("q\r");
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 0);
}

}  // namespace
}  // namespace e2e
