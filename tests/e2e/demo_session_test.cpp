// The demo as a newcomer runs it: tools/demo makes its directory, shows what
// to type, and starts the terminal on the simulated TNC; a connect, a chat
// line and the quit command then work as its tips say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

TEST(DemoSession, ConnectsChatsAndQuits) {
  TempDir dir;
  std::string demo = dir.File("demo");
  Launch launch;
  launch.program = std::string(VEXAL_SOURCE_DIR) + "/tools/demo";
  launch.args = {"--no-build"};
  launch.env = {std::string("VEXAL_DEMO_VEXAL=") + VEXAL_BIN,
                std::string("VEXAL_DEMO_TNCSIM=") + TNCSIM_BIN, "VEXAL_DEMO_DIR=" + demo,
                "COMLINES", "INT14"};
  ScreenSession s;
  ASSERT_TRUE(s.Start(launch));
  ASSERT_TRUE(s.WaitForText("Press Enter to start the terminal."));
  EXPECT_TRUE(s.Contains("C REMOTE")) << s.Report();
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(kBanner, AtRow(1)));
  ASSERT_TRUE(s.WaitForText("cmd:"));
  EXPECT_FALSE(dir.Read("demo/VEXAL.CFG").empty());
  EXPECT_FALSE(dir.Read("demo/text/greeting.txt").empty());

  s.Type("C REMOTE\r");
  ASSERT_TRUE(s.WaitForText("*** CONNECTED to REMOTE"));
  ASSERT_TRUE(s.WaitForText("Type HELP for the commands."));
  s.Type("hello from the demo\r");
  ASSERT_TRUE(s.WaitForText("You said: hello from the demo"));

  // The resumed download of the tips: from the part in bin/ to the whole file.
  s.Type("GET resume.bin\r");
  ASSERT_TRUE(s.WaitForText("Start your download now."));
  s.Type(keys::kEsc);
  ASSERT_TRUE(s.WaitForText(kCommandPrompt));
  s.Type("y\r");
  ASSERT_TRUE(s.WaitForText("YAPP: U,D,C,T,Help >"));
  s.Type("D resume.bin\r");
  ASSERT_TRUE(s.WaitForText("Resumed from byte 8000", At(15, 25), Millis(60000)));
  ASSERT_TRUE(s.WaitForText("Down Load OK !", At(14, 25), Millis(60000)));
  ASSERT_TRUE(s.WaitForText("YAPP: U,D,C,T,Help >", AtRow(2), Millis(20000)));
  EXPECT_EQ(dir.Read("demo/bin/resume.bin"), dir.Read("demo/remote/resume.bin"));
  EXPECT_EQ(dir.Read("demo/bin/resume.bin").size(), 20000u);
  s.Type("t\r");

  // The help lists the keys as the example configuration sets them.
  s.Type(keys::kEsc);
  ASSERT_TRUE(s.WaitForText(kCommandPrompt));
  s.Type("h\r");
  ASSERT_TRUE(s.WaitForText("Ctrl+B      => Send Break."));
  EXPECT_TRUE(s.Contains("Ctrl+K      => Kiss Off.")) << s.Report();
  EXPECT_TRUE(s.Contains("Ctrl+E      => Scroll Up.")) << s.Report();
  s.Type("q\r");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_TRUE(s.Contains(kEndText)) << s.Report();
  EXPECT_TRUE(s.TtyRestored());
}

// The same demo under keldra: its tips name the function keys, and F1 types
// the YAPP upload command as they say.
TEST(DemoSession, UnderKeldraTheFunctionKeysWorkAsTheTipsSay) {
  TempDir dir;
  Launch launch;
  launch.program = std::string(VEXAL_SOURCE_DIR) + "/tools/demo";
  launch.args = {"--keldra", "--no-build"};
  launch.env = {std::string("VEXAL_DEMO_VEXAL=") + VEXAL_BIN,
                std::string("VEXAL_DEMO_TNCSIM=") + TNCSIM_BIN,
                std::string("VEXAL_DEMO_KELDRA=") + KELDRA_BIN, "VEXAL_DEMO_DIR=" + dir.File("demo"),
                "COMLINES", "INT14", "COMSPEC"};
  ScreenSession s;
  ASSERT_TRUE(s.Start(launch));
  ASSERT_TRUE(s.WaitForText("Press Enter to start the terminal."));
  EXPECT_TRUE(s.Contains("F1 YAPP upload")) << s.Report();
  EXPECT_TRUE(s.Contains("F5 DOS shell")) << s.Report();
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(kBanner));
  ASSERT_TRUE(s.WaitForText("cmd:"));
  EXPECT_FALSE(dir.Read("demo/KELDRA.CFG").empty());

  s.Type(keys::kF1);
  ASSERT_TRUE(s.WaitForText("YAPP: U,D,C,T,Help >U"));
  s.Type(std::string(keys::kBackspace) + std::string(keys::kBackspace) + "T\r");
  ASSERT_TRUE(s.WaitForNoText("YAPP: U,D,C,T,Help >"));
  s.Type(keys::kEsc);
  ASSERT_TRUE(s.WaitForText(kCommandPrompt));
  s.Type("q\r");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_TRUE(s.TtyRestored());
}

// Whether a process runs whose command line holds text.
bool RunningWith(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The demo on the radio bench: the tips, a connect and a chat over the air,
// and the bench and the station gone when the terminal quits.
TEST(DemoSession, OnTheRadioBenchConnectsChatsAndStopsEverything) {
  if (std::system("command -v direwolf >/dev/null") != 0) {
    GTEST_SKIP() << "radio bench unavailable: direwolf is not installed";
  }
  TempDir dir;
  Launch launch;
  launch.program = std::string(VEXAL_SOURCE_DIR) + "/tools/demo";
  launch.args = {"--radio", "--no-build"};
  launch.env = {std::string("VEXAL_DEMO_VEXAL=") + VEXAL_BIN,
                std::string("VEXAL_DEMO_TNCSIM=") + TNCSIM_BIN,
                std::string("VEXAL_DEMO_RELAY=") + AUDIO_RELAY_BIN,
                "VEXAL_DEMO_DIR=" + dir.File("demo"), "COMLINES", "INT14"};
  ScreenSession s;
  ASSERT_TRUE(s.Start(launch));
  ASSERT_TRUE(s.WaitForText("Press Enter to start the terminal.", Anywhere(), Millis(60000)));
  EXPECT_TRUE(s.Contains("C REMOTE")) << s.Report();
  EXPECT_TRUE(s.Contains("MYCALL N0DEMO")) << s.Report();
  s.Type("\r");
  // The TNC's answer to the last of the start-up commands, then the two
  // prompts of the terminal's call of command mode (echo is off).
  ASSERT_TRUE(s.WaitForText("SLOTTIME was"));
  ASSERT_TRUE(s.WaitForText("cmd:cmd:"));
  s.Type("C REMOTE\r");
  ASSERT_TRUE(s.WaitForText("*** CONNECTED to REMOTE", Anywhere(), Millis(45000)));
  s.Type("hello over the air\r");
  ASSERT_TRUE(s.WaitForText("You said: hello over the air", Anywhere(), Millis(45000)));
  s.Type("BYE\r");
  ASSERT_TRUE(s.WaitForText("*** DISCONNECTED", Anywhere(), Millis(45000)));
  s.Type(keys::kEsc);
  ASSERT_TRUE(s.WaitForText(kCommandPrompt));
  s.Type("q\r");
  ASSERT_TRUE(s.WaitForExit(Millis(20000)));
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_TRUE(s.TtyRestored());
  // The station of this demo is gone with the bench (the script stops both
  // on its way out, after the terminal).
  const std::string station = dir.Path() + "/demo/remote";
  EXPECT_TRUE(s.WaitUntil([&] { return !RunningWith(station); }, "the station stopped"));
}

}  // namespace
}  // namespace e2e
