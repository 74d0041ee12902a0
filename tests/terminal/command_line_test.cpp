#include "terminal/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace terminal {
namespace {

struct Parsed {
  bool ok = false;
  VexalOptions options;
  std::vector<std::string_view> rest;
  std::string error;
};

Parsed Parse(const std::vector<std::string_view>& args, OptionEnvironment env = {}) {
  Parsed p;
  p.ok = ParseVexalOptions(args, env, p.options, p.error);
  p.rest.assign(p.options.args.begin(), p.options.args.end());
  return p;
}

TEST(VexalOptionsTest, OptionsBeforeTheProgramsArgumentsAreTakenAndTheRestPassedOn) {
  const std::vector<std::string_view> args = {"--line",    "/dev/ttyUSB0@9600,7E1", "--config=my.cfg",
                                              "--charset", "CP437",                 "--yappc",
                                              "--crlf",    "1",                     "-P"};
  const Parsed p = Parse(args);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.line, "/dev/ttyUSB0@9600,7E1");
  EXPECT_EQ(p.options.config, "my.cfg");
  EXPECT_EQ(p.options.charset, "cp437");
  EXPECT_TRUE(p.options.yappC);
  EXPECT_TRUE(p.options.crLfOneLine);
  EXPECT_EQ(p.rest, (std::vector<std::string_view>{"1", "-P"}));
}

TEST(VexalOptionsTest, WordsWithOneDashKeepTheirMeaning) {
  // -P alone reads as port 0, -MBX starts mailbox mode: neither is an option here.
  for (const auto& args : std::vector<std::vector<std::string_view>>{
           {"-P"}, {"-MBX", "1", "U", "F.BIN"}, {"-mbxl", "1", "d", "x"}, {"1", "-KELDRA"}, {}}) {
    const Parsed p = Parse(args);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.rest, args);
  }
}

TEST(VexalOptionsTest, DoubleDashEndsTheOptions) {
  const Parsed p = Parse({"--yappc", "--", "-MBX", "1", "U", "--odd-name"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.rest, (std::vector<std::string_view>{"-MBX", "1", "U", "--odd-name"}));
}

TEST(VexalOptionsTest, HelpAndVersion) {
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"--version"}).options.version);
  EXPECT_TRUE(Parse({"--yappc", "--help", "1"}).options.help);
}

TEST(VexalOptionsTest, BadInputIsRefusedWithItsReason) {
  const std::string longEndpoint(256, 'x');
  const std::string longPath(4096, 'y');
  const struct {
    std::vector<std::string_view> args;
    std::string_view reason;
  } cases[] = {
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"-x", "--bogus"}, "--bogus: options go before"},
      {{"1", "--yappc"}, "--yappc: options go before"},
      {{"--line"}, "--line needs a value"},
      {{"--line="}, "--line needs a value"},
      {{"--config", ""}, "--config needs a value"},
      {{"--line", longEndpoint, "1"}, "--line is longer than 255"},
      {{"--config", longPath, "1"}, "--config is longer than 4095"},
      {{"--line", "sim", "--line", "sim"}, "--line is given twice"},
      {{"--charset", "utf8", "--charset=raw"}, "--charset is given twice"},
      {{"--yappc", "--yappc"}, "--yappc is given twice"},
      {{"--charset", "ebcdic"}, "--charset: unknown character set \"ebcdic\" (one of auto, cp437"},
      {{"--charset="}, "--charset: unknown character set \"\""},
      {{"--yappc=1"}, "--yappc takes no value"},
      {{"--crlf", "--crlf"}, "--crlf is given twice"},
      {{"--crlf=on"}, "--crlf takes no value"},
      {{"--help=me"}, "--help takes no value"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok) << c.reason;
    EXPECT_TRUE(p.error.starts_with(c.reason)) << p.error;
  }
}

TEST(VexalOptionsTest, EnvironmentFallsBackWhereTheOptionIsNotGiven) {
  EXPECT_EQ(Parse({"1"}, {.charset = "Latin1"}).options.charset, "latin1");
  EXPECT_EQ(Parse({"--charset", "raw"}, {.charset = "latin1"}).options.charset, "raw");
  EXPECT_EQ(Parse({"1"}, {.charset = ""}).options.charset, "");
  EXPECT_EQ(Parse({"1"}).options.charset, "");
  EXPECT_TRUE(Parse({"1"}, {.yappC = "1"}).options.yappC);
  EXPECT_FALSE(Parse({"1"}, {.yappC = "0"}).options.yappC);
  EXPECT_FALSE(Parse({"1"}, {.yappC = ""}).options.yappC);
  EXPECT_TRUE(Parse({"--yappc"}, {.yappC = "0"}).options.yappC);

  const Parsed badCharset = Parse({"1"}, {.charset = "koi8"});
  EXPECT_FALSE(badCharset.ok);
  EXPECT_TRUE(badCharset.error.starts_with("VEXAL_CHARSET: unknown character set")) << badCharset.error;
  const Parsed badYappc = Parse({"1"}, {.yappC = "yes"});
  EXPECT_FALSE(badYappc.ok);
  EXPECT_EQ(badYappc.error, "VEXAL_YAPPC=yes: use 1 (on) or 0 (off)");
}

TEST(VexalOptionsTest, EveryCharsetNameIsKnownInEitherCase) {
  for (std::string_view name : kCharsetNames) {
    EXPECT_EQ(CharsetName(name), name);
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(CharsetName(upper), name);
  }
  EXPECT_EQ(CharsetName("utf-8"), "");
}

}  // namespace
}  // namespace terminal
