// What the tests of the FILE and YAPP menus share: the TNC that answers the
// mode changes, the keys that pick a listed file, the ways out of a menu.
#pragma once

#include <string>
#include <string_view>

#include "fileselect/file_select.h"
#include "terminal/program_fakes.h"
#include "terminal/tnc_control.h"

namespace terminal::testing {

inline int Count(const std::string& haystack, std::string_view needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The TNC answers each command-mode call and command with its prompt.
inline void AnswerTncModeChanges(ProgramFakes& fakes) {
  for (std::string_view after : {kCommandModeCall, kTransparentOnFirst, kTransparentEscape,
                                 std::string_view("CP OFF\r")}) {
    fakes.peer.Reply(0, after, kTncPrompt);
  }
}

// Keys that move the selector's highlight (right, Ctrl+D) to name and choose it.
inline std::string PickKeys(const fileselect::FileSelector& selector, std::string_view name) {
  std::string keys;
  for (int i = 1; i <= fileselect::kCells && !(selector.Table().Cell(i).Name == name); ++i) {
    keys += "\x04";
  }
  return keys + "\r";
}

// Typed lines, and what the menu must have done with them.
struct WaysOutCase {
  std::string typed;
  bool stayAfter;  // StayInCommand on return: back at the command prompt
  int prompts;
  int notCommand;
};
inline const WaysOutCase kWaysOutCases[] = {
    {"T\r", false, 1, 0},
    {"t\r", false, 1, 0},
    {"C\r", true, 1, 0},
    {"T \r\rD\rx\rc\r", true, 5, 4},
    {"H\rC\r", true, 2, 0},
};

}  // namespace terminal::testing
