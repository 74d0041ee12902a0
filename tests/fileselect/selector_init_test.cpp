#include "fileselect/selector_init.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "terminal/program_fakes.h"

namespace fileselect {
namespace {

using config::ConfigResult;
using terminal::tests::ProgramFakes;
using terminal::tests::TempCwd;

TEST(SelectorInitTest, ConfigNameComparesTheOptionExactly) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view name;
  };
  const Case cases[] = {
      {{}, "VEXAL.CFG"},
      {{"1"}, "VEXAL.CFG"},
      {{"1", "-KELDRA"}, "KELDRA.CFG"},
      {{"-KELDRA", "1"}, "KELDRA.CFG"},
      {{"1", "-keldra"}, "VEXAL.CFG"},
      {{"1", "-Keldra"}, "VEXAL.CFG"},
      {{"1", "-KELDRA "}, "VEXAL.CFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectorConfigName(c.args), c.name);
}

TEST(SelectorInitTest, ReadsOnlyTheSelectorKeys) {
  TempCwd dir;
  dir.WriteFile("KELDRA.CFG",
                "FileSelectLogDisk:ESC\r\nFileSelectUp:Ctrl+U\r\nScrollUpKey:Ctrl+Q\r\n");
  ProgramFakes f;
  config::TerminalSettings settings;
  const std::vector<std::string_view> args{"1", "-KELDRA"};
  config::ConfigSearch search;
  EXPECT_EQ(SelectorInit(args, {}, settings, f.console, search), ConfigResult::kRead);
  EXPECT_EQ(settings.FileSelectLogDisk, 27);
  EXPECT_EQ(settings.FileSelectUp, 21);
  EXPECT_EQ(settings.ScrollUpKey, config::TerminalSettings{}.ScrollUpKey);
  EXPECT_EQ(f.Screen(), "");
}

TEST(SelectorInitTest, MissingFileIsReportedUnderTheOneName) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "");
  ProgramFakes f;
  config::TerminalSettings settings;
  const std::vector<std::string_view> args{"1", "-KELDRA"};
  config::ConfigSearch search;
  EXPECT_EQ(SelectorInit(args, {}, settings, f.console, search), ConfigResult::kNotFound);
  EXPECT_EQ(f.Screen(), "VEXAL.CFG not found...\r\n");
}

}  // namespace
}  // namespace fileselect
