// The host options of the three programs as a user meets them: --help and
// --version end at once with 0, an option not understood ends with the
// program's usage code and says which one, and nothing is started.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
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

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(VEXAL_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

// The options a help lists (the words that begin its lines) are named in
// the manual page, and a completion offers those and no others.
TEST(ProgramDocs, HelpManualAndCompletionNameTheSameOptions) {
  struct Program {
    const char* name;
    const char* binary;
    bool completionFromHelp;  // the completion reads the help itself
  };
  const std::regex helpOption("(?:^|\n) +(--[a-z0-9-]+)");
  const std::regex completionOption("(--[a-z0-9-]+)");
  for (const Program& p : {Program{"vexal", VEXAL_BIN, false}, Program{"keldra", KELDRA_BIN, false},
                           Program{"tncsim", TNCSIM_BIN, true}}) {
    SCOPED_TRACE(p.name);
    const std::set<std::string> options =
        Matches(Output(std::string(p.binary) + " --help"), helpOption);
    ASSERT_GT(options.size(), 2u);
    const std::string manual = SourceFile(std::string("docs/") + p.name + ".1");
    const std::string completion = SourceFile(std::string("docs/bash-completion/") + p.name);
    for (const std::string& option : options) {
      const std::string inRoff = std::regex_replace(option, std::regex("-"), "\\-");
      EXPECT_NE(manual.find(inRoff), std::string::npos) << option << " is not in the manual";
      if (!p.completionFromHelp) {
        EXPECT_NE(completion.find(option), std::string::npos) << option << " is not completed";
      }
    }
    for (const std::string& offered : Matches(completion, completionOption)) {
      EXPECT_EQ(options.count(offered), 1u) << offered << " is completed but does not exist";
    }
  }
  // tncsim's completion takes the help's list, without the --name of its
  // last lines.
  const std::string offered = Output(
      "bash -c 'tncsim() { " TNCSIM_BIN " \"$@\"; }; source " VEXAL_SOURCE_DIR
      "/docs/bash-completion/tncsim 2>/dev/null; COMP_WORDS=(tncsim --); COMP_CWORD=1; "
      "_tncsim; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
  EXPECT_NE(offered.find("--yappc\n"), std::string::npos) << offered;
  EXPECT_EQ(offered.find("--name\n"), std::string::npos) << offered;
}

// Every endpoint form of the line table, in the help, the manual and the
// completion of --line.
TEST(ProgramDocs, EveryEndpointFormIsNamed) {
  const std::string help = Output(std::string(VEXAL_BIN) + " --help");
  const std::string manual = SourceFile("docs/vexal.1");
  const std::string completion = SourceFile("docs/bash-completion/vexal");
  for (std::string_view form : {"tcp:", "rfc2217:", "sim", "kiss:", "kiss+tcp:", "agw:", "axudp:", "telnet:"}) {
    EXPECT_NE(help.find(form), std::string::npos) << form;
    EXPECT_NE(manual.find(form), std::string::npos) << form;
    EXPECT_NE(completion.find(form), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace e2e
