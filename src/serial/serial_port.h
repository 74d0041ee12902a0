// The terminal's seven calls of the INT 14h serial service.
//
// Each call is one software interrupt: AH = function, DX = port (upper byte
// 0), AL = the byte for a write; only what the register table names is read
// back. The calls keep no state, open nothing and close nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/int14/int14.h"

namespace serial {

class SerialPort {
 public:
  explicit SerialPort(int14::Int14& service);

  // True when the service answers 0xAA55: it serves this port.
  bool SerialOpen(std::uint8_t port);
  // True while a received byte is waiting (bit 0 of AH). Does not wait.
  bool SerialReady(std::uint8_t port);
  // The oldest waiting byte (AL); call only after SerialReady said true.
  std::uint8_t SerialRead(std::uint8_t port);
  // Beside the seven: up to max waiting bytes at once, oldest first, the
  // same bytes SerialReady and SerialRead would give one by one; the count.
  std::size_t SerialReadBurst(std::uint8_t port, std::uint8_t* out, std::size_t max);
  // Queues or sends one byte; the answer is not examined.
  void SerialWrite(std::uint8_t port, std::uint8_t byte);
  // Asks the TNC to stop sending / lets it send again.
  void SerialHold(std::uint8_t port);
  void SerialResume(std::uint8_t port);
  // Signals a break to the TNC.
  void SerialBreak(std::uint8_t port);

  // Beside the seven, for the sending loops (block_send.h): up to n bytes in
  // one write, as many as the line takes now (the count; -1 when the line is
  // away), and the wait for room after a write that took less.
  long SerialWriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n);
  void SerialWaitRoom(std::uint8_t port, int extraFd, int timeoutMs);
  // Beside the seven: the bytes written so far are a whole message, for a
  // TNC that would otherwise wait for more before it sends (int14.h).
  void SerialEndOfMessage(std::uint8_t port);

 private:
  int14::Int14& service_;
};

}  // namespace serial
