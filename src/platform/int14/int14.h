// The INT 14h serial service as a program reaches it: registers in, AX out.
//
// Every serial call of the terminal is one Call with AH, AL and DX, exactly as
// the register table of the service describes; the carrier behind it (the
// resident service in this process, or a driver across a socket) is chosen
// once at start-up from the environment variable INT14.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <string>

#include "platform/int14/com_lines.h"

namespace int14 {

// Function codes (AH).
inline constexpr std::uint8_t kFnRate = 0;     // set the line rate (driver only)
inline constexpr std::uint8_t kFnWrite = 1;    // AL = byte to send
inline constexpr std::uint8_t kFnRead = 2;     // AL = oldest received byte
inline constexpr std::uint8_t kFnStatus = 3;   // AH bit 0 = a byte is waiting
inline constexpr std::uint8_t kFnProbe = 4;    // AX = kProbeAnswer when the port is served
inline constexpr std::uint8_t kFnHold = 5;     // ask the TNC to stop sending (RTS off)
inline constexpr std::uint8_t kFnResume = 6;   // let the TNC send again (RTS on)
inline constexpr std::uint8_t kFnBreak = 7;    // signal a break to the TNC
inline constexpr std::uint16_t kProbeAnswer = 0xAA55;
// Bits of the status word that functions 1, 2 and 3 return in AX.
inline constexpr std::uint16_t kStatusReceiveWaiting = 0x0100;  // AH bit 0
inline constexpr std::uint16_t kStatusReadyToSend = 0x2000;     // AH bit 5

// What a service tells a program about a port's line, beside the seven
// calls: whether it carries data now, and why not. The texts live in the
// service and stay valid until its next call.
struct LineState {
  bool up = true;
  // The service itself has ended (the driver across the socket is gone).
  bool serviceGone = false;
  // Counts every loss, so that a line lost and back between two looks is seen.
  std::uint32_t losses = 0;
  std::string_view endpoint;  // the line table's text for the port
  std::string_view reason;    // why the line went away, the last time it did
};

class Int14 {
 public:
  virtual ~Int14() = default;

  // One software interrupt: AH, AL and DX in, AX out. Never blocks for longer
  // than the service takes to accept a byte; never throws.
  virtual std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) = 0;

  // Blocks until received data is waiting on any served port, the descriptor
  // extraFd (the keyboard; -1 for none) or the wake descriptor is readable,
  // something the service itself must look at is due (a lost line's next
  // try), or timeoutMs pass (negative: no limit). Used by the idle wait so
  // that an idle program sleeps instead of spinning.
  virtual void WaitInput(int extraFd, int timeoutMs) = 0;

  // A descriptor that ends every wait once readable: the note the exit
  // routine's signal handlers leave (set once at start-up; -1: none).
  void SetWakeFd(int fd) { wakeFd_ = fd; }

  // Two internal calls beside the seven, for the sending loops (a YAPP
  // packet, a line of a text upload), so that a block goes to the line in one
  // write and a line that holds its input never freezes the terminal.
  // WriteBlock hands over up to n bytes without waiting: the count the line
  // took (0: no room now), or -1 when the port is not served or its line is
  // away. A service of another program gets one function-1 call per byte,
  // each as long as that service takes, and all n count as taken.
  virtual long WriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Call(kFnWrite, data[i], port);
    return static_cast<long>(n);
  }
  // After a WriteBlock that took less than it was given: blocks until the
  // port's line may have room again, extraFd (-1: none) is readable, or
  // timeoutMs pass.
  virtual void WaitRoom(std::uint8_t port, int extraFd, int timeoutMs) {
    (void)port;
    (void)extraFd;
    (void)timeoutMs;
  }

  // After a WriteBlock of the last bytes of a whole message (the sender now
  // waits for its answer): a TNC of the service's own may send them at once
  // instead of waiting out PACTIME. A service of another program, and every
  // line that is only a wire, does nothing: its TNC waits as ever.
  virtual void EndOfMessage(std::uint8_t port) { (void)port; }

  // Received bytes of the port, oldest first, at most max of them: the bytes
  // that status and receive calls would give one at a time, in one call (a
  // service's internal call beside the seven; across a socket one exchange
  // per burst). Returns how many were written to out; 0 when none waits.
  virtual std::size_t ReceiveBurst(std::uint8_t port, std::uint8_t* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max && (Call(kFnStatus, 0, port) & kStatusReceiveWaiting) != 0) {
      out[n++] = static_cast<std::uint8_t>(Call(kFnRead, 0, port) & 0xFF);
    }
    return n;
  }

  // The port's line as the service knows it. A service that cannot lose its
  // line answers that it is up.
  virtual LineState State(std::uint8_t /*port*/) { return {}; }

  // Why the port is not served, for the user: its endpoint and the reason
  // ("/dev/ttyUSB0: busy: held by process 4242"). Empty where the service
  // cannot say (a service of another program).
  virtual std::string LineProblem(std::uint8_t port) const {
    (void)port;
    return {};
  }

 protected:
  int wakeFd_ = -1;
};

// The service named by INT14 (unset: the resident service over COMLINES).
// A value this build cannot serve gives a service whose probe answers 0 for
// every port.
std::unique_ptr<Int14> OpenVector(const char* int14Env, const char* comlinesEnv);
// The same with the line table already read.
std::unique_ptr<Int14> OpenVector(const char* int14Env, const ComLines& lines);

}  // namespace int14
