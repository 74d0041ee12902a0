// The configuration file: plain DOS text, "Key:value" lines of which only the
// first 40 characters count. A line with "#" anywhere is a comment; a line is
// split at its first colon and nothing is trimmed; keys are compared with
// case and the last one counts. "StartParamSet:ON" opens a block of TNC
// commands that runs up to a line "*** END".
//
// This target depends only on common and dos, so the file selector can read
// its keys without the rest of the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/terminal_settings.h"

namespace config {

inline constexpr std::string_view kConfigFileName = "VEXAL.CFG";
inline constexpr std::string_view kDriverConfigFileName = "KELDRA.CFG";
// Written (with a line end) by the caller, which then exits with
// kConfigNotFoundExitCode; the same text whichever file name was in use.
inline constexpr std::string_view kConfigNotFoundMessage = "VEXAL.CFG not found...";
inline constexpr int kConfigNotFoundExitCode = 10;

// Commands a StartParamSet block keeps: the table also needs room for the
// two "*** END" entries. Further commands of the block are skipped.
inline constexpr std::size_t kStartParamCommands = kStartParamEntries - 2;

enum class ConfigResult { kRead, kNotFound };

// A line the reader does not understand. It is read as it stands all the
// same (a key it does not know is skipped, a flag that is not "ON" is off);
// the problem is only said, so that "StartParamSet: ON" is not a mystery.
struct ConfigProblem {
  std::size_t lineNumber = 0;  // from 1
  vexal::Text<kSettingTextLength> text;  // the part of the line that counts
  std::string_view rule;
};

inline constexpr std::size_t kMaxConfigProblems = 16;

struct ConfigProblems {
  std::array<ConfigProblem, kMaxConfigProblems> list{};
  std::size_t count = 0;
  // Problems beyond the list, counted only.
  std::size_t more = 0;
};

inline constexpr std::string_view kRuleKeySpelling =
    "a key is written as in the example, in its capitals and small letters, with no "
    "blanks before the colon; the line is skipped";
inline constexpr std::string_view kRuleUnknownKey = "no such key; the line is skipped";
inline constexpr std::string_view kRuleFlag =
    "this key takes ON or OFF, in capitals and without blanks; anything else counts as OFF";
inline constexpr std::string_view kRuleKeyCode =
    "a key is written Ctrl+ and one capital letter, as Ctrl+E; this gives another code";

// The code of the value's 6th character minus 64, in 8 bits ("Ctrl+E" is 5).
// A value shorter than 6 characters names no key: kNoKey.
std::uint8_t KeyCodeOf(std::string_view value);
// "CR" is 13, "ESC" is 27; anything else as KeyCodeOf.
std::uint8_t SelectorKeyCodeOf(std::string_view value);

// The main reader: every field but the selector keys, and the block. Lines
// it does not understand go to problems when given (the block's lines are
// TNC commands and are not checked).
ConfigResult ReadConfiguration(std::string_view fileName, TerminalSettings& settings,
                               ConfigProblems* problems = nullptr);
// The selector's reader: only the five FileSelect keys.
ConfigResult ReadSelectorKeys(std::string_view fileName, TerminalSettings& settings);

}  // namespace config
