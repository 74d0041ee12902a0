#include "config/configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace config {
namespace {

using namespace std::literals;

namespace fs = std::filesystem;

std::string Describe(const TerminalSettings& s) {
  std::ostringstream out;
  out << "keys " << +s.ScrollUpKey << ' ' << +s.ScrollDownKey << ' ' << +s.PageUpKey << ' '
      << +s.PageDownKey << ' ' << +s.BreakKey << ' ' << +s.KissOffKey << " rows "
      << +s.ScreenLineSize << " texts [" << s.StartKissOff.View() << "][" << s.StartSendBreak.View()
      << "][" << s.TextUpLoadTransMode.View() << "][" << s.TextDir.View() << "]["
      << s.BinDir.View() << "][" << s.StartParamSet.View() << "] block";
  for (const StartParamLine& line : s.StartParamLines) out << " [" << line.View() << ']';
  out << " selector " << +s.FileSelectUp << ' ' << +s.FileSelectDown << ' ' << +s.FileSelectRight
      << ' ' << +s.FileSelectLeft << ' ' << +s.FileSelectLogDisk;
  return out.str();
}

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    dir_ = fs::temp_directory_path() / ("vexal_config_test_" + std::to_string(getpid()) + "_" +
                                        unit.current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& content) {
    std::string path = (dir_ / "VEXAL.CFG").string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static TerminalSettings Defaults() {
    TerminalSettings s;
    ApplyKeyDefaults(s);
    return s;
  }

  fs::path dir_;
};

struct Case {
  const char* name;
  std::string file;
  std::function<void(TerminalSettings&)> expect;  // applied to the defaults
};

constexpr char kGarbage[] = "\x00\xFF\xC0\x1B[2J\x01\x02:\x03\r\n\xFE\xFE\xFE::::\n\r\r\x7F";

std::string Chars(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST_F(ConfigurationTest, MainReaderLineRules) {
  const Case cases[] = {
      {"key", "ScrollUpKey:Ctrl+Y\r\n", [](auto& s) { s.ScrollUpKey = 25; }},
      {"each main key",
       "ScrollDownKey:Ctrl+A\r\nPageUpKey:Ctrl+B\r\nPageDownKey:Ctrl+C\r\nBreakKey:Ctrl+D\r\n"
       "KissOffKey:Ctrl+K\r\n",
       [](auto& s) {
         s.ScrollDownKey = 1;
         s.PageUpKey = 2;
         s.PageDownKey = 3;
         s.BreakKey = 4;
         s.KissOffKey = 11;
       }},
      {"blank after the colon", "ScrollUpKey: Ctrl+E\r\n", [](auto& s) { s.ScrollUpKey = 235; }},
      {"small letter", "ScrollUpKey:Ctrl+e\r\n", [](auto& s) { s.ScrollUpKey = 37; }},
      {"bracket is ESC", "BreakKey:Ctrl+[\r\n", [](auto& s) { s.BreakKey = 27; }},
      {"value too short", "BreakKey:ESC\r\nScrollUpKey:\r\n",
       [](auto& s) { s.ScrollUpKey = kNoKey; }},
      {"key in small letters", "scrollupkey:Ctrl+Y\r\n", [](auto&) {}},
      {"blank before the colon", "ScrollUpKey :Ctrl+Y\r\n", [](auto&) {}},
      {"no colon", "ScrollUpKey Ctrl+Y\r\n", [](auto&) {}},
      {"comment line", "# ScrollUpKey:Ctrl+Y\r\n", [](auto&) {}},
      {"comment after the value", "ScrollUpKey:Ctrl+Y  # up\r\n", [](auto&) {}},
      {"comment mark inside the key", "Scroll#UpKey:Ctrl+Y\r\n", [](auto&) {}},
      {"last one counts", "ScrollUpKey:Ctrl+Y\r\nScrollUpKey:Ctrl+B\r\n",
       [](auto& s) { s.ScrollUpKey = 2; }},
      {"first colon splits", "TextDir:C:\\TEXT\\\r\n", [](auto& s) { s.TextDir = "C:\\TEXT\\"sv; }},
      {"nothing trimmed", "BinDir: /srv/bin/ \r\n", [](auto& s) { s.BinDir = " /srv/bin/ "sv; }},
      {"texts and flags",
       "StartKissOff:ON\r\nStartSendBreak:on\r\nTextUpLoadTransMode:ON \r\nStartParamSet:OFF\r\n",
       [](auto& s) {
         s.StartKissOff = "ON"sv;
         s.StartSendBreak = "on"sv;
         s.TextUpLoadTransMode = "ON "sv;
         s.StartParamSet = "OFF"sv;
       }},
      {"only 40 characters count", "TextDir:" + Chars('d', 40) + "\r\n",
       [](auto& s) { s.TextDir = SettingText(Chars('d', 32)); }},
      {"comment mark past 40 is not seen", "TextDir:" + Chars('d', 32) + "#\r\n",
       [](auto& s) { s.TextDir = SettingText(Chars('d', 32)); }},
      {"colon past 40 is not seen", Chars('K', 40) + ":x\r\nScrollUpKey:Ctrl+Y\r\n",
       [](auto& s) { s.ScrollUpKey = 25; }},
      {"screen rows", "ScreenLineSize:30\r\n", [](auto& s) { s.ScreenLineSize = 30; }},
      {"screen rows after blanks", "ScreenLineSize:   40\r\n",
       [](auto& s) { s.ScreenLineSize = 40; }},
      {"screen rows low 8 bits", "ScreenLineSize:281\r\n", [](auto& s) { s.ScreenLineSize = 25; }},
      {"screen rows not a number", "ScreenLineSize:many\r\n",
       [](auto& s) { s.ScreenLineSize = 0; }},
      {"selector keys are not the main reader's",
       "FileSelectUp:Ctrl+A\r\nFileSelectLogDisk:ESC\r\n",
       [](auto&) {}},
      {"LF line ends", "ScrollUpKey:Ctrl+Y\nPageUpKey:Ctrl+A\n",
       [](auto& s) {
         s.ScrollUpKey = 25;
         s.PageUpKey = 1;
       }},
      {"no final line end", "PageUpKey:Ctrl+A\r\nScrollUpKey:Ctrl+Y",
       [](auto& s) {
         s.PageUpKey = 1;
         s.ScrollUpKey = 25;
       }},
      {"Ctrl-Z ends the file", "ScrollUpKey:Ctrl+Y\r\n\x1A" "PageUpKey:Ctrl+A\r\n",
       [](auto& s) { s.ScrollUpKey = 25; }},
      {"only comments", "# VEXAL.CFG\r\n#\r\n   # ScrollUpKey:Ctrl+Y\r\n", [](auto&) {}},
      {"empty file", "", [](auto&) {}},
      {"binary garbage", std::string(kGarbage, sizeof kGarbage - 1), [](auto&) {}},
      // The rest of a very long line is skipped up to its end, and no part of
      // it is read as a line of its own.
      {"very long lines", "ScrollUpKey:Ctrl+Y" + Chars('x', 100000) + "PageUpKey:Ctrl+A\r\n" +
                              Chars('#', 70000) + "\nScrollDownKey:Ctrl+B",
       [](auto& s) {
         s.ScrollUpKey = 25;
         s.ScrollDownKey = 2;
       }},
  };
  for (const Case& c : cases) {
    std::string path = Write(c.file);
    TerminalSettings got = Defaults();
    EXPECT_EQ(ReadConfiguration(path, got), ConfigResult::kRead) << c.name;
    TerminalSettings want = Defaults();
    c.expect(want);
    EXPECT_EQ(Describe(got), Describe(want)) << c.name;
    EXPECT_TRUE(got == want) << c.name;
  }
}

std::function<void(TerminalSettings&)> Block(std::initializer_list<const char*> lines,
                                             std::function<void(TerminalSettings&)> more = {}) {
  std::vector<std::string> copy(lines.begin(), lines.end());
  return [copy, more](TerminalSettings& s) {
    s.StartParamSet = "ON"sv;
    std::size_t i = 0;
    for (const std::string& line : copy) s.StartParamLines[i++] = StartParamLine(line);
    if (more) more(s);
  };
}

TEST_F(ConfigurationTest, StartParamBlock) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "CMD " + std::to_string(i) + "\r\n";
  const Case cases[] = {
      {"two commands", "StartParamSet:ON\r\nMYCALL N0CALL\r\nMONITOR OFF\r\n*** END\r\n",
       Block({"MYCALL N0CALL", "MONITOR OFF", "*** END", "*** END"})},
      {"lines of the block are commands, not keys or comments",
       "StartParamSet:ON\r\nBTEXT #1: hi\r\nScrollUpKey:Ctrl+Y\r\n*** END\r\n",
       Block({"BTEXT #1: hi", "ScrollUpKey:Ctrl+Y", "*** END", "*** END"})},
      {"keys after the block count again",
       "StartParamSet:ON\r\nK ON\r\n*** END\r\nScrollUpKey:Ctrl+Y\r\n",
       Block({"K ON", "*** END", "*** END"}, [](auto& s) { s.ScrollUpKey = 25; })},
      {"commands cut to 20", "StartParamSet:ON\r\nCONNECT N0CALL VIA RELAY1 RELAY2\r\n*** END\r\n",
       Block({"CONNECT N0CALL VIA R", "*** END", "*** END"})},
      {"end mark exactly", "StartParamSet:ON\r\n*** end\r\n*** END \r\n*** END\r\n",
       Block({"*** end", "*** END ", "*** END", "*** END"})},
      {"empty block", "StartParamSet:ON\r\n*** END\r\n", Block({"*** END", "*** END"})},
      {"nine commands fill the table",
       "StartParamSet:ON\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n*** END\r\n",
       Block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "*** END", "*** END"})},
      {"more than nine keeps the first nine",
       "StartParamSet:ON\r\n" + twelve + "*** END\r\nPageUpKey:Ctrl+A\r\n",
       Block({"CMD 1", "CMD 2", "CMD 3", "CMD 4", "CMD 5", "CMD 6", "CMD 7", "CMD 8", "CMD 9",
              "*** END", "*** END"},
             [](auto& s) { s.PageUpKey = 1; })},
      {"the file ends inside the block", "StartParamSet:ON\r\nMYCALL N0CALL\r\nMONITOR OFF",
       Block({"MYCALL N0CALL", "MONITOR OFF", "*** END", "*** END"})},
      {"a flag that is not exactly ON opens no block",
       "StartParamSet:ON \r\nScrollUpKey:Ctrl+Y\r\n*** END\r\n",
       [](auto& s) {
         s.StartParamSet = "ON "sv;
         s.ScrollUpKey = 25;
       }},
      {"a second block replaces the first from the top",
       "StartParamSet:ON\r\nA\r\nB\r\nC\r\n*** END\r\nStartParamSet:ON\r\nD\r\n*** END\r\n",
       Block({"D", "*** END", "*** END", "*** END", "*** END"})},
  };
  for (const Case& c : cases) {
    std::string path = Write(c.file);
    TerminalSettings got = Defaults();
    ReadConfiguration(path, got);
    TerminalSettings want = Defaults();
    c.expect(want);
    EXPECT_EQ(Describe(got), Describe(want)) << c.name;
  }
}

TEST_F(ConfigurationTest, SelectorReaderSetsOnlyItsFiveKeys) {
  const Case cases[] = {
      {"named keys", "FileSelectLogDisk:ESC\r\nFileSelectRight:CR\r\n",
       [](auto& s) {
         s.FileSelectLogDisk = 27;
         s.FileSelectRight = 13;
       }},
      {"control keys",
       "FileSelectUp:Ctrl+P\r\nFileSelectDown:Ctrl+N\r\nFileSelectRight:Ctrl+F\r\n"
       "FileSelectLeft:Ctrl+B\r\nFileSelectLogDisk:Ctrl+L\r\n",
       [](auto& s) {
         s.FileSelectUp = 16;
         s.FileSelectDown = 14;
         s.FileSelectRight = 6;
         s.FileSelectLeft = 2;
         s.FileSelectLogDisk = 12;
       }},
      {"main keys and texts untouched", "ScrollUpKey:Ctrl+Y\r\nTextDir:/t/\r\nStartKissOff:ON\r\n",
       [](auto&) {}},
      {"the block is skipped, not read as keys",
       "StartParamSet:ON\r\nFileSelectUp:Ctrl+A\r\n*** END\r\nFileSelectDown:Ctrl+B\r\n",
       [](auto& s) { s.FileSelectDown = 2; }},
      {"comment", "FileSelectUp:Ctrl+A #\r\n", [](auto&) {}},
  };
  for (const Case& c : cases) {
    std::string path = Write(c.file);
    TerminalSettings got = Defaults();
    EXPECT_EQ(ReadSelectorKeys(path, got), ConfigResult::kRead) << c.name;
    TerminalSettings want = Defaults();
    c.expect(want);
    EXPECT_EQ(Describe(got), Describe(want)) << c.name;
  }
}

TEST_F(ConfigurationTest, LinesNotUnderstoodAreNamedAndStillReadAsTheyStand) {
  const std::string path = Write(
      "# comment: StartParamSet: ON\r\n"                  // 1: a comment
      "StartParamSet: ON\r\n"                             // 2: flag with a blank
      "startparamset:ON\r\n"                              // 3: key in other letters
      "StartKissOff:on\r\n"                               // 4
      "TextDir :text/\r\n"                                // 5: blank before the colon
      "ScrollUpKey: Ctrl+E\r\n"                           // 6: another code
      "FileSelectLogDisk:ESC\r\n"                         // 7: fine for the selector
      "BreakKey:ESC\r\n"                                  // 8: not for the terminal
      "NoSuchKey:1\r\n"                                   // 9
      "no colon here\r\n"                                 // 10: no key at all, ignored
      "StartSendBreak:OFF\r\nCrLfOneLine:ON\r\nKissOffKey:Ctrl+K\r\n"  // 11-13 fine
      "StartParamSet:ON\r\nFoo:bar\r\n*** END\r\n"        // 14-16: the block is not checked
      "TextUpLoadTransMode:ON \r\n");                     // 17
  TerminalSettings got = Defaults();
  ConfigProblems problems;
  ASSERT_EQ(ReadConfiguration(path, got, &problems), ConfigResult::kRead);
  struct Said {
    std::size_t line;
    std::string text;
    std::string_view rule;
  };
  const std::vector<Said> want = {
      {2, "StartParamSet: ON", kRuleFlag},      {3, "startparamset:ON", kRuleKeySpelling},
      {4, "StartKissOff:on", kRuleFlag},        {5, "TextDir :text/", kRuleKeySpelling},
      {6, "ScrollUpKey: Ctrl+E", kRuleKeyCode}, {8, "BreakKey:ESC", kRuleKeyCode},
      {9, "NoSuchKey:1", kRuleUnknownKey},      {17, "TextUpLoadTransMode:ON ", kRuleFlag},
  };
  ASSERT_EQ(problems.count, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(problems.list[i].lineNumber, want[i].line) << i;
    EXPECT_EQ(problems.list[i].text.View(), want[i].text) << i;
    EXPECT_EQ(problems.list[i].rule, want[i].rule) << i;
  }
  EXPECT_EQ(problems.more, 0u);
  // The reading is the usual one: the flags are texts, the wrong key skipped.
  EXPECT_EQ(got.StartParamSet.View(), "ON");
  EXPECT_EQ(got.StartParamLines[0].View(), "Foo:bar");
  EXPECT_EQ(got.StartKissOff.View(), "on");
  EXPECT_TRUE(got.TextDir.Empty());
  EXPECT_EQ(got.ScrollUpKey, 235);
  EXPECT_TRUE(FlagOn(got.CrLfOneLine));

  // Beyond the list, the rest is counted.
  std::string many;
  for (std::size_t i = 0; i < kMaxConfigProblems + 3; ++i) many += "Wrong:1\r\n";
  ConfigProblems full;
  ReadConfiguration(Write(many), got, &full);
  EXPECT_EQ(full.count, kMaxConfigProblems);
  EXPECT_EQ(full.more, 3u);
  EXPECT_EQ(full.list[kMaxConfigProblems - 1].lineNumber, kMaxConfigProblems);
}

TEST(ExampleConfigurationTest, TheShippedExamplesAreUnderstoodThroughout) {
  for (const char* name : {"VEXAL.CFG", "KELDRA.CFG"}) {
    TerminalSettings got;
    ConfigProblems problems;
    ASSERT_EQ(ReadConfiguration(std::string(VEXAL_EXAMPLES_DIR) + "/" + name, got, &problems),
              ConfigResult::kRead)
        << name;
    EXPECT_EQ(problems.count, 0u) << name << " line " << problems.list[0].lineNumber << ": "
                                  << problems.list[0].text.View();
    EXPECT_TRUE(FlagOn(got.StartParamSet)) << name;
  }
}

TEST_F(ConfigurationTest, MissingFileIsReportedAndChangesNothing) {
  TerminalSettings got = Defaults();
  std::string missing = (dir_ / "NOSUCH.CFG").string();
  EXPECT_EQ(ReadConfiguration(missing, got), ConfigResult::kNotFound);
  EXPECT_EQ(ReadSelectorKeys(missing, got), ConfigResult::kNotFound);
  EXPECT_TRUE(got == Defaults());
}

TEST(KeyCodeTest, SixthCharacterMinus64) {
  struct KeyCase {
    const char* value;
    std::uint8_t key;
    std::uint8_t selectorKey;
  };
  const KeyCase cases[] = {
      {"Ctrl+E", 5, 5},       {"Ctrl+Y", 25, 25},     {"Ctrl+[", 27, 27},
      {"Ctrl+e", 37, 37},     {" Ctrl+E", 235, 235},  {"Ctrl+EX", 5, 5},
      {"xxxxxE", 5, 5},       {"Ctrl+@", 0, 0},       {"Ctrl+", kNoKey, kNoKey},
      {"", kNoKey, kNoKey},   {"CR", kNoKey, 13},     {"ESC", kNoKey, 27},
      {"esc", kNoKey, kNoKey}, {"ESC ", kNoKey, kNoKey},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(KeyCodeOf(c.value), c.key) << '"' << c.value << '"';
    EXPECT_EQ(SelectorKeyCodeOf(c.value), c.selectorKey) << '"' << c.value << '"';
  }
}

TEST(TerminalSettingsTest, DefaultsAndUnsetKeys) {
  TerminalSettings s;
  ApplyKeyDefaults(s);
  EXPECT_EQ(s.ScreenLineSize, 25);
  EXPECT_EQ(s.PageUpKey, 23);
  EXPECT_EQ(s.PageDownKey, 26);
  EXPECT_EQ(s.ScrollUpKey, 5);
  EXPECT_EQ(s.ScrollDownKey, 24);
  EXPECT_EQ(s.BreakKey, kNoKey);
  EXPECT_EQ(s.KissOffKey, kNoKey);
  EXPECT_EQ(s.StartParamLines[0], kStartParamEnd);
  EXPECT_FALSE(FlagOn(s.StartParamSet));
}

}  // namespace
}  // namespace config
