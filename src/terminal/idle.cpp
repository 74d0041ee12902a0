#include "terminal/idle.h"

namespace terminal {

Idle::Idle(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exitRoutine)
    : console_(console), service_(service), exit_(exitRoutine) {}

void Idle::Wait() {
  console_.Flush();
  if (!console_.KeysBuffered()) service_.WaitInput(console_.InputFd(), kIdleWaitMs);
  exit_.CheckSignals();
}

void Idle::WaitForLine() {
  console_.Flush();
  service_.WaitInput(-1, kLineWaitMs);
  exit_.CheckSignals();
}

void Idle::WaitForRoom(std::uint8_t port) {
  console_.Flush();
  if (!console_.KeysBuffered()) service_.WaitRoom(port, console_.InputFd(), kRoomWaitMs);
  exit_.CheckSignals();
}

}  // namespace terminal
