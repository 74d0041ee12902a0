// The host options of the three programs as a user meets them: --help and
// --version end at once with 0, an option not understood ends with the
// program's usage code and says which one, and nothing is started.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/screen_harness.h"

namespace e2e {
namespace {

struct OptionCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::string_view> texts;
  int exitCode;
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class ProgramOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptions, AnswerAndEnd) {
  const OptionCase& c = GetParam();
  TempDir dir;  // no configuration: an option must not need one
  ScreenSession s;
  Launch launch;
  launch.program = c.program;
  launch.args = c.args;
  launch.cwd = dir.Path();
  launch.env = {"INT14", "COMLINES=" + dir.File("no-such-device"), "XDG_CONFIG_HOME=" + dir.Path()};
  // Help texts are longer than a screen; the end of each is what is read.
  launch.rows = 100;
  ASSERT_TRUE(s.Start(launch));
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), c.exitCode) << s.Report();
  for (std::string_view text : c.texts) EXPECT_TRUE(s.Contains(text)) << text << "\n" << s.Report();
}

const OptionCase kCases[] = {
    {"VexalHelp", VEXAL_BIN, {"--help"}, {"usage: vexal", "VEXAL_CHARSET", "--yappc", "/etc/vexal/", "64 "}, 0},
    {"VexalVersion", VEXAL_BIN, {"--version"}, {"vexal " VEXAL_VERSION}, 0},
    {"VexalUnknown", VEXAL_BIN, {"--bogus", "1"}, {"vexal: unknown option --bogus", "usage: vexal"}, 64},
    {"VexalBadCharset", VEXAL_BIN, {"--charset", "koi8", "1"}, {"unknown character set \"koi8\""}, 64},
    {"VexalOptionAfterPort", VEXAL_BIN, {"1", "--yappc"}, {"--yappc: options go before"}, 64},
    {"KeldraHelp", KELDRA_BIN, {"--help"}, {"usage: keldra [--yappc] RATE [PORT]", "--yappc", "KELDRA_CLOCK", "F5"}, 0},
    {"KeldraVersion", KELDRA_BIN, {"--version"}, {"keldra " VEXAL_VERSION}, 0},
    {"KeldraUnknown", KELDRA_BIN, {"--bogus"}, {"keldra: unknown option --bogus"}, 2},
    {"TncsimVersion", TNCSIM_BIN, {"--version"}, {"tncsim " VEXAL_VERSION}, 0},
    {"TncsimHelp", TNCSIM_BIN, {"--help"}, {"usage: tncsim", "Exit codes"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramOptions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
