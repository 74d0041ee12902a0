// The idle wait of the polling loops: instead of spinning, a pass that found
// nothing sleeps until a key or a received byte is waiting, or a short time
// has passed.
#pragma once

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/int14/int14.h"

namespace terminal {

// Longest sleep of one idle wait. A key, a received byte or a signal ends it
// at once, so this only sets how often an idle terminal wakes for nothing.
inline constexpr int kIdleWaitMs = 500;

class Idle {
 public:
  Idle(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exitRoutine);

  // Flushes the screen, sleeps unless keys are already decoded and waiting,
  // then acts on a pending SIGTERM or SIGHUP.
  void Wait();

  // The same, as a hook for modules that take a plain function and context.
  static void Hook(void* idle) { static_cast<Idle*>(idle)->Wait(); }

 private:
  crtx::Console& console_;
  int14::Int14& service_;
  crtx::ExitRoutine& exit_;
};

}  // namespace terminal
