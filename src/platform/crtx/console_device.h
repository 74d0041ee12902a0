// The host side of the console: the bytes to and from the user's terminal.
//
// This is the console kit's platform boundary. TtyDevice owns the real tty
// (raw mode, restored on every way out); FakeConsoleDevice scripts keys and
// records output for tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crtx {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Writes every byte (retrying short writes).
  virtual void Write(const std::uint8_t* data, std::size_t n) = 0;
  // Reads up to n waiting bytes, waiting at most timeoutMs for the first one
  // (0: no wait; negative: no limit). A signal may end the wait early.
  // Returns how many were read; 0 when nothing came.
  virtual std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) = 0;
  // A descriptor that polls readable when a key is waiting, or -1.
  virtual int InputFd() const = 0;
  // Gives the tty back in the mode it had at start (around a child program),
  // and takes it into raw mode again.
  virtual void Release() = 0;
  virtual void Acquire() = 0;
  // The window's size in rows and columns; false when it is not known.
  virtual bool WindowSize(int& rows, int& columns) const = 0;
};

}  // namespace crtx
