// The idle wait of the polling loops: instead of spinning, a pass that found
// nothing blocks until a key or a received byte is waiting, a signal comes,
// or the caller's deadline is due. Nothing else wakes it.
#pragma once

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/int14/int14.h"

namespace terminal {

// A wait with no deadline of its own: it ends only for input or a signal
// (or for what the serial service itself must do, such as a lost line's
// next try).
inline constexpr int kNoTimeLimit = -1;
// The longest sleep of a sending loop whose line has no room: a key or room
// ends it sooner, and this sets how often the loop says how long the line
// has held.
inline constexpr int kRoomWaitMs = 250;

class Idle {
 public:
  Idle(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exitRoutine);

  // Flushes the screen, sleeps unless keys are already decoded and waiting
  // (at most timeoutMs, negative for no limit), then acts on a pending
  // SIGTERM or SIGHUP. A loop that waits for anything else than input (a
  // time-out, room on the line) passes when that is due.
  void Wait(int timeoutMs = kNoTimeLimit);

  // For waits on the TNC alone, which read no key: a typed key must not
  // end the sleep, or such a wait would spin until the key is read.
  void WaitForLine(int timeoutMs);

  // For a sending loop whose line took less than it was given: until the
  // port's line may have room again or a key is typed.
  void WaitForRoom(std::uint8_t port);

 private:
  crtx::Console& console_;
  int14::Int14& service_;
  crtx::ExitRoutine& exit_;
};

}  // namespace terminal
