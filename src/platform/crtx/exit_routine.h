// How a program ends: hooks that must run on every way out (the tty put back,
// the capture file closed), then the exit code.
//
// SIGTERM and SIGHUP are turned into an orderly Exit(128 + signal) at the next
// point where the program polls (the keyboard, the idle wait, a pause); a
// fatal signal puts the tty back from the handler and dies as the signal
// would. Every other signal whose default action ends the process (SIGQUIT,
// SIGALRM, SIGUSR1, the real-time signals, ...) puts the tty back from the
// handler and is raised again with its default action, so the process ends
// with the status that signal gives; one that was ignored at start stays
// ignored. SIGPIPE and SIGXFSZ are ignored: the write fails (EPIPE, EFBIG)
// and takes its error path. SIGTSTP puts the tty back and stops the process;
// SIGCONT takes the tty again; both, and SIGWINCH, leave a note that the
// console kit takes at its next poll to draw the screen again. Only one
// ExitRoutine exists per process; the signal handlers reach it through the one
// pointer they are allowed. Every note also makes WakeFd readable, so a wait
// that blocks with no time limit still wakes for it.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <functional>

namespace crtx {

// Exit code of a program ended by Ctrl-C or SIGINT while the break check is on.
inline constexpr int kBreakExitCode = 255;

class ExitRoutine {
 public:
  // What a signal handler may call: a plain function on a context, both
  // kept in lock-free atomics (a std::function is neither).
  using Hook = void (*)(void* context);
  // An exit hook, as AddHook names it for RemoveHook.
  using HookId = int;
  static constexpr int kMaxHooks = 8;

  ExitRoutine() = default;
  ~ExitRoutine();
  ExitRoutine(const ExitRoutine&) = delete;
  ExitRoutine& operator=(const ExitRoutine&) = delete;

  // Installs the signal handlers (once per process).
  void InstallSignalHandlers();
  // Hooks run in reverse order of registration, each once. More than
  // kMaxHooks is a wiring fault and aborts at start-up.
  HookId AddHook(std::function<void()> hook);
  // Takes a hook out again (an object that registered one is going away);
  // an id no longer registered is ignored.
  void RemoveHook(HookId id);
  // Runs the hooks and ends the process with code.
  [[noreturn]] void Exit(int code);
  // Called where the program polls: acts on a pending SIGTERM or SIGHUP, and
  // on SIGINT while interrupts end the program. Empties WakeFd first.
  void CheckSignals();
  // Readable once a signal left a note (and until the next CheckSignals);
  // the blocking waits watch it beside their own descriptors. -1 before
  // InstallSignalHandlers.
  int WakeFd() const { return wakeRead_; }

  // The tty restore that signal handlers run at once: it must be
  // async-signal-safe (a tcsetattr on saved modes). Null to clear.
  void SetSignalRestore(Hook hook, void* context);
  // The tty's raw mode taken again from the SIGCONT handler (async-signal-
  // safe too). Null to clear.
  void SetSignalAcquire(Hook hook, void* context);
  // Whether a SIGCONT, or a SIGWINCH, came since the last call.
  bool TakeContinued() { return continued_.exchange(false); }
  bool TakeResized() { return resized_.exchange(false); }

  // The break check's half that lives here: while on, SIGINT ends the
  // program with kBreakExitCode; while off it is ignored.
  void SetInterruptEnds(bool on);

  // For tests: Exit records the code and throws ExitCalled instead of ending.
  struct ExitCalled { int code; };
  void SetTestMode(bool on);
  // The code of the last Exit in test mode, -1 before any.
  int LastExitCode() const { return lastExitCode_; }

  // Signal handlers' entry points (public only so the handlers can call them).
  void OnTerminateSignal(int signal);
  void OnFatalSignal(int signal, siginfo_t* info);
  void OnJobSignal(int signal);
  void OnEndingSignal(int signal);

 private:
  struct HookEntry {
    HookId id = 0;
    std::function<void()> hook;
  };
  static constexpr int kTerminateSignalCount = 3;
  static constexpr int kFatalSignalCount = 5;
  static constexpr int kJobSignalCount = 3;
  static constexpr int kIgnoredSignalCount = 2;

  void RunSignalRestore();
  void NoteWake();  // async-signal-safe
  void TakeWake();

  std::array<HookEntry, kMaxHooks> hooks_{};
  int hookCount_ = 0;
  HookId lastHookId_ = 0;
  bool testMode_ = false;
  int lastExitCode_ = -1;
  // Written by signal handlers.
  std::atomic<int> pendingSignal_{0};
  std::atomic<bool> interruptEnds_{true};
  std::atomic<Hook> signalRestore_{nullptr};
  std::atomic<void*> signalRestoreContext_{nullptr};
  std::atomic<Hook> signalAcquire_{nullptr};
  std::atomic<void*> signalAcquireContext_{nullptr};
  std::atomic<bool> continued_{false};
  std::atomic<bool> resized_{false};
  // The actions the signals had before ours: the fatal ones are put back
  // before dying (so a sanitizer's report still appears), all of them when
  // this routine goes away.
  std::array<struct sigaction, kTerminateSignalCount> previousTerminate_{};
  std::array<struct sigaction, kFatalSignalCount> previousFatal_{};
  std::array<struct sigaction, kJobSignalCount> previousJob_{};
  std::array<struct sigaction, kIgnoredSignalCount> previousIgnored_{};
  // By signal number; only those marked in endingInstalled_ were changed.
  std::array<struct sigaction, NSIG> previousEnding_{};
  std::array<bool, NSIG> endingInstalled_{};
  bool installed_ = false;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // Set by a handler once it has written to the pipe, so the pipe is read
  // only when something may be in it.
  std::atomic<bool> wakeNoted_{false};
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                std::atomic<Hook>::is_always_lock_free);
};

}  // namespace crtx
