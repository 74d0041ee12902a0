#include "terminal/idle.h"

namespace terminal {

Idle::Idle(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exitRoutine)
    : console_(console), service_(service), exit_(exitRoutine) {}

void Idle::Wait(int timeoutMs) {
  console_.Flush();
  if (!console_.KeysBuffered()) service_.WaitInput(console_.InputFd(), timeoutMs);
  exit_.CheckSignals();
}

void Idle::WaitForLine(int timeoutMs) {
  console_.Flush();
  service_.WaitInput(-1, timeoutMs);
  exit_.CheckSignals();
}

void Idle::WaitForRoom(std::uint8_t port) {
  console_.Flush();
  if (!console_.KeysBuffered()) service_.WaitRoom(port, console_.InputFd(), kRoomWaitMs);
  exit_.CheckSignals();
}

}  // namespace terminal
