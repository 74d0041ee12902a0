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
};

// The lines after "StartParamSet:ON" up to "*** END" are TNC commands, read
// as they stand. The first kStartParamCommands are kept and the table is
// always ended, also when the file ends inside the block.
void ReadStartParamBlock(dos::TextFile& file, TerminalSettings* settings) {
  std::size_t count = 0;
  ConfigLine line;
  while (file.ReadLine(line)) {
    if (line == kStartParamEnd) break;
    if (settings != nullptr && count < kStartParamCommands) {
      settings->StartParamLines[count] = line;
    }
    ++count;
  }
  if (settings == nullptr) return;
  if (count > kStartParamCommands) count = kStartParamCommands;
  settings->StartParamLines[count] = StartParamLine(kStartParamEnd);
  settings->StartParamLines[count + 1] = StartParamLine(kStartParamEnd);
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
  if (key == "ScreenLineSize:") {
    settings.ScreenLineSize = static_cast<std::uint8_t>(SettingText(value).ToNumber());
  }
}

ConfigResult ReadFile(std::string_view fileName, Reader reader, TerminalSettings& settings) {
  dos::TextFile file;
  if (!file.OpenRead(fileName)) return ConfigResult::kNotFound;
  ConfigLine line;
  while (file.ReadLine(line)) {
    if (line.Contains(kCommentMark)) continue;
    std::size_t colon = line.Find(":");
    if (colon == ConfigLine::kNotFound) continue;
    std::string_view key = line.View().substr(0, colon + 1);
    std::string_view value = line.View().substr(colon + 1);
    ApplyLine(key, value, reader, settings);
    if (key == kStartParamSetKey && value == kFlagOn) {
      // The selector skips the block too, so a command line is never a key.
      ReadStartParamBlock(file, reader == Reader::kMain ? &settings : nullptr);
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

ConfigResult ReadConfiguration(std::string_view fileName, TerminalSettings& settings) {
  return ReadFile(fileName, Reader::kMain, settings);
}

ConfigResult ReadSelectorKeys(std::string_view fileName, TerminalSettings& settings) {
  return ReadFile(fileName, Reader::kSelector, settings);
}

}  // namespace config
