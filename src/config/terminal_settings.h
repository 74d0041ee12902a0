// TerminalSettings: everything the configuration file sets, filled once at
// start-up and read everywhere afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace config {

// The code of a key that the file does not set. 0xFF never arrives from the
// keyboard (it is not a byte of UTF-8 or CP932 text), so an unset key can
// never be typed by accident.
inline constexpr std::uint8_t kNoKey = 0xFF;
// A key written "Ctrl+E" has the code of the letter less this (5).
inline constexpr std::uint8_t kCtrlLetterOffset = 64;

inline constexpr std::size_t kSettingTextLength = 40;
inline constexpr std::size_t kStartParamLength = 20;
inline constexpr std::size_t kStartParamEntries = 11;
// Ends the start-up command block in the file and in StartParamLines.
inline constexpr std::string_view kStartParamEnd = "*** END";
// A flag counts as set only when its text is exactly this.
inline constexpr std::string_view kFlagOn = "ON";

using SettingText = vexal::Text<kSettingTextLength>;
using StartParamLine = vexal::Text<kStartParamLength>;

struct TerminalSettings {
  std::uint8_t ScrollUpKey = kNoKey;
  std::uint8_t ScrollDownKey = kNoKey;
  std::uint8_t PageUpKey = kNoKey;
  std::uint8_t PageDownKey = kNoKey;
  std::uint8_t BreakKey = kNoKey;
  std::uint8_t KissOffKey = kNoKey;
  // Screen rows the scroll-back uses; the scroll-back counts a value below 2
  // as 2.
  std::uint8_t ScreenLineSize = 0;
  SettingText StartKissOff;
  SettingText StartSendBreak;
  SettingText TextUpLoadTransMode;
  SettingText TextDir;   // empty: the current directory
  SettingText BinDir;    // empty: the current directory
  SettingText StartParamSet;
  // "ON": a received CR LF is one line end (a node's telnet port, a TNC with
  // AUTOLF ON); otherwise each moves the cursor, as on the DOS console.
  // Files written before it simply lack the key.
  SettingText CrLfOneLine;
  // Sent from index 0 up to the first kStartParamEnd; the table always holds
  // one, so an unset block sends nothing.
  std::array<StartParamLine, kStartParamEntries> StartParamLines{{StartParamLine(kStartParamEnd)}};
  // The selector's arrows default to what the arrow keys type (Ctrl+E,
  // Ctrl+X, Ctrl+D, Ctrl+S), so the selector works without these lines.
  std::uint8_t FileSelectUp = 5;
  std::uint8_t FileSelectDown = 24;
  std::uint8_t FileSelectRight = 4;
  std::uint8_t FileSelectLeft = 19;
  std::uint8_t FileSelectLogDisk = kNoKey;

  bool operator==(const TerminalSettings&) const = default;
};

// True when a flag text is exactly "ON".
inline bool FlagOn(const SettingText& flag) { return flag == kFlagOn; }

// The key defaults that exist before the file is read: ScreenLineSize 25,
// PageUpKey Ctrl+W, PageDownKey Ctrl+Z, ScrollUpKey Ctrl+E, ScrollDownKey Ctrl+X.
void ApplyKeyDefaults(TerminalSettings& settings);

}  // namespace config
