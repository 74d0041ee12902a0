#include "config/configuration.h"

#include "platform/dos/files.h"

namespace config {

namespace {

using ConfigLine = vexal::Text<kSettingTextLength>;

constexpr std::size_t kKeyCharIndex = 5;  // "Ctrl+" then the letter
constexpr std::string_view kCommentMark = "#";
constexpr std::string_view kSelectorCr = "CR";
constexpr std::string_view kSelectorEsc = "ESC";
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::string_view kStartParamSetKey = "StartParamSet:";

enum class Reader { kMain, kSelector };

struct KeyField {
  std::string_view key;
  std::uint8_t TerminalSettings::*field;
};

constexpr KeyField kMainKeys[] = {
    {"ScrollUpKey:", &TerminalSettings::ScrollUpKey},
    {"ScrollDownKey:", &TerminalSettings::ScrollDownKey},
    {"PageUpKey:", &TerminalSettings::PageUpKey},
    {"PageDownKey:", &TerminalSettings::PageDownKey},
    {"BreakKey:", &TerminalSettings::BreakKey},
    {"KissOffKey:", &TerminalSettings::KissOffKey},
};

constexpr KeyField kSelectorKeys[] = {
    {"FileSelectUp:", &TerminalSettings::FileSelectUp},
    {"FileSelectDown:", &TerminalSettings::FileSelectDown},
    {"FileSelectRight:", &TerminalSettings::FileSelectRight},
    {"FileSelectLeft:", &TerminalSettings::FileSelectLeft},
    {"FileSelectLogDisk:", &TerminalSettings::FileSelectLogDisk},
};

struct TextField {
  std::string_view key;
  SettingText TerminalSettings::*field;
};

constexpr TextField kTextFields[] = {
    {"StartKissOff:", &TerminalSettings::StartKissOff},
    {"StartSendBreak:", &TerminalSettings::StartSendBreak},
    {"TextUpLoadTransMode:", &TerminalSettings::TextUpLoadTransMode},
    {"TextDir:", &TerminalSettings::TextDir},
    {"BinDir:", &TerminalSettings::BinDir},
    {"StartParamSet:", &TerminalSettings::StartParamSet},
    {"CrLfOneLine:", &TerminalSettings::CrLfOneLine},
};

constexpr std::string_view kScreenLineSizeKey = "ScreenLineSize:";

// The keys whose value is a flag, ON or OFF.
constexpr std::string_view kFlagKeys[] = {"StartKissOff:", "StartSendBreak:",
                                          "TextUpLoadTransMode:", "StartParamSet:",
                                          "CrLfOneLine:"};
constexpr std::string_view kFlagOff = "OFF";
constexpr std::string_view kCtrlPrefix = "Ctrl+";
constexpr std::size_t kKeyValueLength = 6;
constexpr char kFirstCtrlLetter = '@';
constexpr char kLastCtrlLetter = '_';

// The lines after "StartParamSet:ON" up to "*** END" are TNC commands, read
// as they stand. The first kStartParamCommands are kept and the table is
// always ended, also when the file ends inside the block.
// Returns the number of lines read, the end line among them.
std::size_t ReadStartParamBlock(dos::TextFile& file, TerminalSettings* settings) {
  std::size_t count = 0;
  std::size_t read = 0;
  ConfigLine line;
  while (file.ReadLine(line)) {
    ++read;
    if (line == kStartParamEnd) break;
    if (settings != nullptr && count < kStartParamCommands) {
      settings->StartParamLines[count] = line;
    }
    ++count;
  }
  if (settings == nullptr) return read;
  if (count > kStartParamCommands) count = kStartParamCommands;
  settings->StartParamLines[count] = StartParamLine(kStartParamEnd);
  settings->StartParamLines[count + 1] = StartParamLine(kStartParamEnd);
  return read;
}

void ApplyLine(std::string_view key, std::string_view value, Reader reader,
               TerminalSettings& settings) {
  if (reader == Reader::kSelector) {
    for (const KeyField& k : kSelectorKeys) {
      if (key == k.key) settings.*k.field = SelectorKeyCodeOf(value);
    }
    return;
  }
  for (const KeyField& k : kMainKeys) {
    if (key == k.key) settings.*k.field = KeyCodeOf(value);
  }
  for (const TextField& t : kTextFields) {
    if (key == t.key) settings.*t.field = SettingText(value);
  }
  if (key == kScreenLineSizeKey) {
    settings.ScreenLineSize = static_cast<std::uint8_t>(SettingText(value).ToNumber());
  }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Equal once blanks are dropped and case is ignored.
bool SameKeyLoosely(std::string_view typed, std::string_view key) {
  std::size_t k = 0;
  for (char c : typed) {
    if (c == ' ' || c == '\t') continue;
    if (k == key.size() || LowerAscii(c) != LowerAscii(key[k])) return false;
    ++k;
  }
  return k == key.size();
}

bool IsKeyCodeText(std::string_view value) {
  return value.size() == kKeyValueLength && value.starts_with(kCtrlPrefix) &&
         value.back() >= kFirstCtrlLetter && value.back() <= kLastCtrlLetter;
}

template <typename Table>
bool InTable(const Table& table, std::string_view key) {
  for (const auto& entry : table) {
    if (key == entry.key) return true;
  }
  return false;
}

// Calls visit on every key the file knows.
template <typename Visit>
void ForEachKey(Visit visit) {
  for (const KeyField& k : kMainKeys) visit(k.key);
  for (const KeyField& k : kSelectorKeys) visit(k.key);
  for (const TextField& t : kTextFields) visit(t.key);
  visit(kScreenLineSizeKey);
}

// The rule a Key:value line breaks, or empty when it is understood.
std::string_view RuleBroken(std::string_view key, std::string_view value) {
  bool known = false;
  bool loosely = false;
  ForEachKey([&](std::string_view k) {
    known = known || key == k;
    loosely = loosely || SameKeyLoosely(key, k);
  });
  if (!known) return loosely ? kRuleKeySpelling : kRuleUnknownKey;
  for (std::string_view flag : kFlagKeys) {
    if (key == flag && value != kFlagOn && value != kFlagOff) return kRuleFlag;
  }
  if (InTable(kMainKeys, key) && !IsKeyCodeText(value)) return kRuleKeyCode;
  if (InTable(kSelectorKeys, key) && !IsKeyCodeText(value) && value != kSelectorCr &&
      value != kSelectorEsc) {
    return kRuleKeyCode;
  }
  return {};
}

void NoteProblem(ConfigProblems& problems, std::size_t lineNumber, const ConfigLine& line,
                 std::string_view rule) {
  if (problems.count == problems.list.size()) {
    ++problems.more;
    return;
  }
  problems.list[problems.count++] = ConfigProblem{lineNumber, line, rule};
}

ConfigResult ReadFile(std::string_view fileName, Reader reader, TerminalSettings& settings,
                      ConfigProblems* problems) {
  dos::TextFile file;
  if (!file.OpenRead(fileName)) return ConfigResult::kNotFound;
  ConfigLine line;
  std::size_t lineNumber = 0;
  while (file.ReadLine(line)) {
    ++lineNumber;
    if (line.Contains(kCommentMark)) continue;
    std::size_t colon = line.Find(":");
    if (colon == ConfigLine::kNotFound) continue;
    std::string_view key = line.View().substr(0, colon + 1);
    std::string_view value = line.View().substr(colon + 1);
    ApplyLine(key, value, reader, settings);
    if (problems != nullptr) {
      const std::string_view rule = RuleBroken(key, value);
      if (!rule.empty()) NoteProblem(*problems, lineNumber, line, rule);
    }
    if (key == kStartParamSetKey && value == kFlagOn) {
      // The selector skips the block too, so a command line is never a key.
      lineNumber += ReadStartParamBlock(file, reader == Reader::kMain ? &settings : nullptr);
    }
  }
  file.Close();
  return ConfigResult::kRead;
}

}  // namespace

std::uint8_t KeyCodeOf(std::string_view value) {
  if (value.size() <= kKeyCharIndex) return kNoKey;
  const auto letter = static_cast<std::uint8_t>(value[kKeyCharIndex]);
  return static_cast<std::uint8_t>(letter - kCtrlLetterOffset);
}

std::uint8_t SelectorKeyCodeOf(std::string_view value) {
  if (value == kSelectorCr) return kCr;
  if (value == kSelectorEsc) return kEsc;
  return KeyCodeOf(value);
}

ConfigResult ReadConfiguration(std::string_view fileName, TerminalSettings& settings,
                               ConfigProblems* problems) {
  return ReadFile(fileName, Reader::kMain, settings, problems);
}

ConfigResult ReadSelectorKeys(std::string_view fileName, TerminalSettings& settings) {
  return ReadFile(fileName, Reader::kSelector, settings, nullptr);
}

}  // namespace config
