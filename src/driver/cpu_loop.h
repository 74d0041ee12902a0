// The CPU: one loop that moves received bytes one at a time from the host
// lines into the USARTs and delivers their interrupts, serves the calls that
// arrive on the socket as software interrupts, and watches for the child's
// end. Handlers and service calls therefore never overlap, as with
// interrupts disabled on the machine. A line is read only while its USART
// can take a byte and RTS is active, so nothing stored is ever overrun.
// Between passes it blocks on its descriptors: it wakes for a request, a
// received byte, the child's end, a signal, or a lost line's next try.
#pragma once

#include <poll.h>

#include <functional>
#include <vector>

#include "driver/line_reopen.h"
#include "driver/socket_carrier.h"
#include "platform/pc98/machine.h"

namespace driver {

class CpuLoop {
 public:
  // checkSignals runs on every pass (it may end the program); wakeFd, when
  // given, is the exit routine's note of a signal, which ends a wait.
  CpuLoop(pc98::Machine& machine, SocketCarrier& carrier, std::function<void()> checkSignals,
          int wakeFd = -1);

  // Runs until doneFd becomes readable (or fails).
  void Run(int doneFd);
  // Runs until doneFd becomes readable (true) or stopFd does (false).
  bool RunUntil(int doneFd, int stopFd);
  // Runs until doneFd becomes readable (true) or timeoutMs have passed (false).
  bool RunFor(int doneFd, int timeoutMs);
  // One pass: waits at most timeoutMs (negative: until something comes).
  // False once doneFd is readable.
  bool Pass(int doneFd, int timeoutMs);

 private:
  enum class Outcome { kGoOn, kDone, kStopped };
  Outcome Step(int doneFd, int stopFd, int timeoutMs);
  bool FeedLine(int port);

  pc98::Machine& machine_;
  SocketCarrier& carrier_;
  std::function<void()> checkSignals_;
  int wakeFd_;
  LineReopen reopen_;
  std::vector<pollfd> fds_;
};

}  // namespace driver
