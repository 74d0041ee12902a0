// The sending loops' writes (a YAPP packet, a line of a text upload): a
// block goes to the line in as few writes as the line's pacing allows, and
// a line that holds its input (a TNC holding CTS, a full TCP window, the
// built-in TNC with full queues) is waited for, never given up in silence.
// While it waits, the keyboard is still looked at (ESC stops the send), the
// holder says how long the line has held once that passes kHoldNoticeMs,
// and a hold longer than kHoldLimitMs ends the send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "serial/serial_port.h"

namespace serial {

inline constexpr std::uint64_t kHoldNoticeMs = 5000;
inline constexpr std::uint64_t kHoldLimitMs = 120000;

enum class SendEnd : std::uint8_t {
  kSent,       // every byte went to the line
  kCancelled,  // the cancel check said stop
  kHeld,       // the line took nothing for longer than kHoldLimitMs
  kLineAway,   // the line went away
};

struct SendWaits {
  // Looked at between waits; true stops the send. None: never.
  std::function<bool()> cancel;
  // Once the line has held for kHoldNoticeMs, at each new whole second: for
  // how many seconds; then 0 once it takes bytes again. None: not said.
  std::function<void(std::uint32_t seconds)> holding;
  // The wait for room (the idle wait's). None: the service's, briefly.
  std::function<void(std::uint8_t port)> waitRoom;
  // The monotonic milliseconds that hold times are counted on.
  std::function<std::uint64_t()> nowMs;
};

// All n bytes to the port's line, or until the send ends otherwise; sent
// (when not null) gets the count the line took.
SendEnd SendBlock(SerialPort& serial, std::uint8_t port, const std::uint8_t* data, std::size_t n,
                  const SendWaits& waits, std::size_t* sent = nullptr);

}  // namespace serial
