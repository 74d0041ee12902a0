// How a program ends: hooks that must run on every way out (the tty put back,
// the capture file closed), then the exit code.
//
// SIGTERM and SIGHUP are turned into an orderly Exit(128 + signal) at the next
// point where the program polls (the keyboard, the idle wait, a pause); a
// fatal signal puts the tty back from the handler and dies as the signal
// would. Only one ExitRoutine exists per process; the signal handlers reach
// it through the one pointer they are allowed.
#pragma once

namespace crtx {

class ExitRoutine {
 public:
  using Hook = void (*)(void* context);
  static constexpr int kMaxHooks = 8;

  // Installs the signal handlers (once per process).
  void InstallSignalHandlers();
  // Hooks run in reverse order of registration, each once.
  void AddHook(Hook hook, void* context);
  // Runs the hooks and ends the process with code.
  [[noreturn]] void Exit(int code);
  // Called where the program polls: acts on a pending SIGTERM or SIGHUP.
  void CheckSignals();

  // For tests: Exit records the code and throws ExitCalled instead of ending.
  struct ExitCalled { int code; };
  void SetTestMode(bool on);
};

}  // namespace crtx
