#include "platform/crtx/exit_routine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VEXAL_SANITIZER_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define VEXAL_SANITIZER_DEATH_CALLBACK 1
#endif
#endif

namespace crtx {

namespace {

// The one pointer the signal handlers may use to reach the program's state.
ExitRoutine* signalTarget = nullptr;

constexpr std::array<int, 3> kTerminateSignals = {SIGTERM, SIGHUP, SIGINT};
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array<int, 3> kJobSignals = {SIGTSTP, SIGCONT, SIGWINCH};
// A write past the file-size limit or into a closed pipe fails with its
// errno instead of killing the process, so a download ends through its own
// error path (its temporary file removed, the old file kept).
constexpr std::array<int, 2> kIgnoredSignals = {SIGPIPE, SIGXFSZ};
// The other signals whose default action ends the process; the real-time
// signals (all of which end it too) are added at run time.
constexpr int kEndingSignals[] = {SIGQUIT, SIGTRAP, SIGSYS,    SIGXCPU, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGPROF, SIGVTALRM, SIGIO,
#if defined(SIGPWR)
                                   SIGPWR,
#endif
#if defined(SIGSTKFLT)
                                   SIGSTKFLT,
#endif
};
// Exit codes for the orderly ends of SIGTERM and SIGHUP, as a shell reports them.
constexpr int kSignalExitBase = 128;

// The signal's default action, taken once it is let through.
void RaiseWithDefault(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

extern "C" void HandleTerminate(int signal) {
  if (signalTarget != nullptr) {
    signalTarget->OnTerminateSignal(signal);
    return;
  }
  RaiseWithDefault(signal);
}

extern "C" void HandleFatal(int signal, siginfo_t* info, void*) {
  if (signalTarget != nullptr) {
    signalTarget->OnFatalSignal(signal, info);
    return;
  }
  RaiseWithDefault(signal);
}

extern "C" void HandleJob(int signal) {
  if (signalTarget != nullptr) signalTarget->OnJobSignal(signal);
}

extern "C" void HandleEnding(int signal) {
  if (signalTarget != nullptr) {
    signalTarget->OnEndingSignal(signal);
    return;
  }
  RaiseWithDefault(signal);  // delivered once the handler returns
}

bool IsEndingSignal(int signal) {
  for (int s : kEndingSignals) {
    if (s == signal) return true;
  }
  return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

#if defined(VEXAL_SANITIZER_DEATH_CALLBACK)
// A sanitizer's report ends the process without a signal; the tty still
// has to come back.
void OnSanitizerDeath() {
  if (signalTarget != nullptr) signalTarget->OnFatalSignal(0, nullptr);
}
#endif

int FatalIndex(int signal) {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal) return static_cast<int>(i);
  }
  return -1;
}

// An action on a handler; mask filled: every other signal waits while it runs.
// No SA_RESTART: a blocking wait comes back, so the program polls soon.
struct sigaction ActionOf(void (*handler)(int), bool fillMask) {
  struct sigaction action {};
  action.sa_handler = handler;
  if (fillMask) {
    sigfillset(&action.sa_mask);
  } else {
    sigemptyset(&action.sa_mask);
  }
  action.sa_flags = 0;
  return action;
}

template <typename Signals, typename Previous>
void InstallAll(const Signals& signals, const struct sigaction& action, Previous& previous) {
  for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &action, &previous[i]);
}

template <typename Signals, typename Previous>
void RestoreAll(const Signals& signals, const Previous& previous) {
  for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &previous[i], nullptr);
}

}  // namespace

ExitRoutine::~ExitRoutine() {
  if (signalTarget != this) return;
  RestoreAll(kTerminateSignals, previousTerminate_);
  RestoreAll(kFatalSignals, previousFatal_);
  RestoreAll(kJobSignals, previousJob_);
  RestoreAll(kIgnoredSignals, previousIgnored_);
  for (std::size_t s = 1; s < endingInstalled_.size(); ++s) {
    if (endingInstalled_[s]) sigaction(static_cast<int>(s), &previousEnding_[s], nullptr);
  }
  signalTarget = nullptr;
#if defined(VEXAL_SANITIZER_DEATH_CALLBACK)
  __sanitizer_set_death_callback(nullptr);
#endif
  for (int fd : {wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ExitRoutine::InstallSignalHandlers() {
  static_assert(kFatalSignals.size() == kFatalSignalCount);
  static_assert(kTerminateSignals.size() == kTerminateSignalCount);
  static_assert(kJobSignals.size() == kJobSignalCount);
  static_assert(kIgnoredSignals.size() == kIgnoredSignalCount);
  if (installed_) return;
  installed_ = true;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  signalTarget = this;

  InstallAll(kTerminateSignals, ActionOf(HandleTerminate, true), previousTerminate_);

  struct sigaction fatal {};
  fatal.sa_sigaction = HandleFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO;
  InstallAll(kFatalSignals, fatal, previousFatal_);

  // The key wait comes back and draws the screen soon.
  InstallAll(kJobSignals, ActionOf(HandleJob, false), previousJob_);
  // A write past the file-size limit or into a closed pipe fails instead.
  InstallAll(kIgnoredSignals, ActionOf(SIG_IGN, false), previousIgnored_);

  // Everything else waits while the tty is put back; the signal itself is
  // raised again with its default action once the handler unblocks it.
  const struct sigaction ending = ActionOf(HandleEnding, true);
  for (int s = 1; s < NSIG; ++s) {
    if (!IsEndingSignal(s)) continue;
    struct sigaction before {};
    // One ignored at start (nohup, a parent's choice) stays ignored.
    if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    if (sigaction(s, &ending, &previousEnding_[static_cast<std::size_t>(s)]) == 0) {
      endingInstalled_[static_cast<std::size_t>(s)] = true;
    }
  }
#if defined(VEXAL_SANITIZER_DEATH_CALLBACK)
  __sanitizer_set_death_callback(OnSanitizerDeath);
#endif
}

ExitRoutine::HookId ExitRoutine::AddHook(std::function<void()> hook) {
  if (hookCount_ == kMaxHooks) {
    std::fputs("exit hook table full\n", stderr);
    std::abort();
  }
  hooks_[static_cast<std::size_t>(hookCount_++)] = {++lastHookId_, std::move(hook)};
  return lastHookId_;
}

void ExitRoutine::RemoveHook(HookId id) {
  for (int i = hookCount_ - 1; i >= 0; --i) {
    if (hooks_[static_cast<std::size_t>(i)].id != id) continue;
    for (int j = i; j + 1 < hookCount_; ++j) {
      hooks_[static_cast<std::size_t>(j)] = std::move(hooks_[static_cast<std::size_t>(j + 1)]);
    }
    hooks_[static_cast<std::size_t>(--hookCount_)] = {};
    return;
  }
}

void ExitRoutine::Exit(int code) {
  // Each hook is taken out before it runs, so one that ends up here again
  // (or fails) does not run twice.
  while (hookCount_ > 0) {
    HookEntry entry = std::move(hooks_[static_cast<std::size_t>(--hookCount_)]);
    entry.hook();
  }
  if (testMode_) {
    lastExitCode_ = code;
    throw ExitCalled{code};
  }
  std::fflush(nullptr);
  // std::exit rather than _exit: the sanitizers' leak check runs at exit.
  std::exit(code);
}

void ExitRoutine::NoteWake() {
  if (wakeWrite_ < 0) return;
  const int savedErrno = errno;
  const char note = 0;
  (void)!::write(wakeWrite_, &note, 1);  // a full pipe is readable already
  // After the write: the pipe is never left readable with the flag clear.
  wakeNoted_.store(true);
  errno = savedErrno;
}

void ExitRoutine::TakeWake() {
  // A note that comes while the pipe is read leaves its flag set, and its
  // signal is looked at after this anyway.
  if (!wakeNoted_.exchange(false)) return;
  char notes[64];
  while (::read(wakeRead_, notes, sizeof notes) > 0) {
  }
}

void ExitRoutine::CheckSignals() {
  TakeWake();
  int signal = pendingSignal_.exchange(0);
  if (signal == 0) return;
  if (signal == SIGINT) {
    if (interruptEnds_.load()) Exit(kBreakExitCode);
    return;
  }
  Exit(kSignalExitBase + signal);
}

void ExitRoutine::SetSignalRestore(Hook hook, void* context) {
  signalRestore_.store(nullptr);
  signalRestoreContext_.store(context);
  signalRestore_.store(hook);
}

void ExitRoutine::SetSignalAcquire(Hook hook, void* context) {
  signalAcquire_.store(nullptr);
  signalAcquireContext_.store(context);
  signalAcquire_.store(hook);
}

void ExitRoutine::SetInterruptEnds(bool on) { interruptEnds_.store(on); }

void ExitRoutine::SetTestMode(bool on) { testMode_ = on; }

void ExitRoutine::RunSignalRestore() {
  Hook hook = signalRestore_.load();
  if (hook != nullptr) hook(signalRestoreContext_.load());
}

void ExitRoutine::OnTerminateSignal(int signal) {
  if (signal == SIGINT && !interruptEnds_.load()) return;
  int none = 0;
  pendingSignal_.compare_exchange_strong(none, signal);
  NoteWake();
  // The user gets the terminal back at once, even if the program is busy
  // until its next poll.
  RunSignalRestore();
}

void ExitRoutine::OnJobSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGTSTP) {
    // The user's shell gets its tty back, then the process stops as the
    // default action would; a SIGCONT brings it back here.
    RunSignalRestore();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
  }
  if (signal == SIGTSTP || signal == SIGCONT) {
    // Continued, or not stopped at all (the kernel drops the stop of an
    // orphaned process group): the tty is the program's again.
    Hook acquire = signalAcquire_.load();
    if (acquire != nullptr) acquire(signalAcquireContext_.load());
    continued_.store(true);
  } else if (signal == SIGWINCH) {
    resized_.store(true);
  }
  NoteWake();
  errno = savedErrno;
}

void ExitRoutine::OnEndingSignal(int signal) {
  RunSignalRestore();
  // Back to the default action, raised again and let through: the process
  // ends as that signal ends it.
  RaiseWithDefault(signal);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

void ExitRoutine::OnFatalSignal(int signal, siginfo_t* info) {
  RunSignalRestore();
  if (signal == 0) return;  // a sanitizer ending the process its own way
  int index = FatalIndex(signal);
  if (index >= 0) sigaction(signal, &previousFatal_[static_cast<std::size_t>(index)], nullptr);
  // A fault comes back on return and meets the previous action with its real
  // details; a sent or raised signal has to be raised again.
  if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) ::raise(signal);
}

}  // namespace crtx
