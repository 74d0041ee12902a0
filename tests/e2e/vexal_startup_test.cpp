// The terminal's ways out at start-up: what it writes, its exit code, and the
// tty put back as it was on each of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  bool vexalCfg;
  bool keldraCfg;
  std::vector<std::string_view> texts;  // each on the screen, in this order of rows
  bool banner;
  int exitCode;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class VexalStartup : public testing::TestWithParam<StartCase> {};

TEST_P(VexalStartup, WritesItsMessagesAndEndsWithItsCode) {
  const StartCase& c = GetParam();
  TempDir dir;
  if (c.vexalCfg) dir.Write("VEXAL.CFG", EmptyConfiguration());
  if (c.keldraCfg) dir.Write("KELDRA.CFG", EmptyConfiguration());
  ScreenSession s;
  // A port that cannot be opened, so no case reaches a line by accident.
  ASSERT_TRUE(s.Start(VexalLaunch(dir, c.args, dir.File("no-such-device"))));
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), c.exitCode) << s.Report();
  int lastRow = 0;
  for (std::string_view text : c.texts) {
    int row = 0;
    for (int r = 1; r <= 24 && row == 0; ++r) {
      if (s.Contains(text, At(r, 1))) row = r;
    }
    EXPECT_GT(row, lastRow) << "\"" << text << "\" not at the start of a later row\n"
                            << s.Report();
    lastRow = row;
  }
  EXPECT_EQ(s.Contains(kBanner), c.banner) << s.Report();
  if (c.banner) {
    // The reverse line stands under the banner, each of its cells reversed.
    EXPECT_TRUE(s.Contains(kHitEsc, AtRow(4))) << s.Report();
    EXPECT_TRUE(s.IsReverse(4, 1));
    EXPECT_TRUE(s.IsReverse(4, static_cast<int>(kHitEsc.size())));
    EXPECT_FALSE(s.IsReverse(4, static_cast<int>(kHitEsc.size()) + 1));
  }
  EXPECT_TRUE(s.TtyRestored());
}

const StartCase kStartCases[] = {
    {"NoArguments", {}, true, false,
     {kBanner, "Non Port Number ...", "usage: VEXAL [Port] [-P]"}, true, 1},
    {"PortAbove16", {"17"}, true, false, {kBanner, "Too many port number ..."}, true, 1},
    // 0 is port 255, beyond any line table.
    {"PortZero", {"0"}, true, false,
     {kBanner, "Not Open ComPort ...", "vexal: port 0 (the service's port 255): not in the line table"},
     true, 1},
    // After the program's message, the reason on standard error.
    {"PortThatCannotOpen", {"1"}, true, false,
     {kBanner, "Not Open ComPort ...", "vexal: port 1: /"}, true, 1},
    {"PortBeyondTheTable", {"2"}, true, false,
     {kBanner, "Not Open ComPort ...", "vexal: port 2: not in the line table, which has 1 entry"},
     true, 1},
    // After the program's message, the places looked in on standard error.
    {"NoConfiguration", {"1"}, false, false,
     {"VEXAL.CFG not found...", "vexal: VEXAL.CFG not found; looked for ./VEXAL.CFG, "}, false, 10},
    {"NoConfigurationNoArguments", {}, false, false, {"VEXAL.CFG not found..."}, false, 10},
    {"ConfigurationGivenIsMissing", {"--config", "none.cfg", "1"}, true, false,
     {"VEXAL.CFG not found...", "vexal: VEXAL.CFG not found; looked for none.cfg"}, false, 10},
    // The selector compares the option exactly, so in small letters it
    // still wants VEXAL.CFG while the main reader wants KELDRA.CFG.
    {"SmallKeldraWithOnlyKeldraCfg", {"1", "-keldra"}, false, true,
     {"VEXAL.CFG not found..."}, false, 10},
    {"SmallKeldraWithOnlyVexalCfg", {"1", "-keldra"}, true, false,
     {"VEXAL.CFG not found...", "vexal: KELDRA.CFG not found; looked for ./KELDRA.CFG, "}, false,
     10},
    {"SmallKeldraWithBoth", {"1", "-keldra"}, true, true, {kBanner, "Not Open ComPort ..."},
     true, 1},
    {"KeldraWithOnlyKeldraCfg", {"1", "-KELDRA"}, false, true,
     {kBanner, "Not Open ComPort ..."}, true, 1},
};

// The user's configuration directory, as the environment names it, when the
// current directory has no file; found in any case.
TEST(VexalStartupPlaces, ConfigurationFromTheUserDirectory) {
  for (const char* variable : {"XDG_CONFIG_HOME=", "HOME="}) {
    SCOPED_TRACE(variable);
    TempDir dir;
    const std::string place = std::string(variable) == "HOME=" ? "home/.config" : "xdg";
    std::filesystem::create_directories(dir.File(place + "/vexal"));
    dir.Write(place + "/vexal/vexal.cfg", EmptyConfiguration());
    Launch launch = VexalLaunch(dir, {"1"}, dir.File("no-such-device"));
    if (place == "home/.config") launch.env.push_back("XDG_CONFIG_HOME");
    launch.env.push_back(std::string(variable) + dir.File(place == "xdg" ? "xdg" : "home"));
    ScreenSession s;
    ASSERT_TRUE(s.Start(launch));
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(s.ExitCode(), 1) << s.Report();
    EXPECT_TRUE(s.Contains("Not Open ComPort ...")) << s.Report();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VexalStartup, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
