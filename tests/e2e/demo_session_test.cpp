// The demo as a newcomer runs it: tools/demo makes its directory, shows what
// to type, and starts the terminal on the simulated TNC; a connect, a chat
// line and the quit command then work as its tips say.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace e2e
