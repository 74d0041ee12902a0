// The command interpreter: COMSPEC if set, otherwise SHELL, otherwise /bin/sh.
//
// A DOS tail "/c command ..." runs the command through the interpreter's -c;
// the first word is resolved without regard to case, first in the running
// program's own directory, then on PATH. An empty tail starts an interactive
// shell. The caller hands the tty over around the call (Console::Release and
// Console::Acquire).
#pragma once

#include <string_view>

namespace dos {

struct ChildResult {
  bool started = false;   // false when the interpreter could not be run
  int exitCode = 0;       // the child's exit code (128 + signal when killed;
                          // -1 when it could not be collected)
};

// Runs the interpreter with the tail and waits for it.
ChildResult RunInterpreter(std::string_view tail);

}  // namespace dos
