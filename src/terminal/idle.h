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
// The same for waits on the TNC alone; shorter, so their time limits and a
// SIGTERM are noticed soon.
inline constexpr int kLineWaitMs = 100;
// The same for a sending loop whose line has no room: a key or room ends it,
// and this sets how often the loop says how long the line has held.
inline constexpr int kRoomWaitMs = 250;

class Idle {
 public:
  Idle(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exitRoutine);

  // Flushes the screen, sleeps unless keys are already decoded and waiting,
  // then acts on a pending SIGTERM or SIGHUP.
  void Wait();

  // For waits on the TNC alone, which read no key: a typed key must not
  // end the sleep, or such a wait would spin until the key is read.
  void WaitForLine();

  // For a sending loop whose line took less than it was given: until the
  // port's line may have room again or a key is typed.
  void WaitForRoom(std::uint8_t port);


 private:
  crtx::Console& console_;
  int14::Int14& service_;
  crtx::ExitRoutine& exit_;
};

}  // namespace terminal
