// The real console: standard input and output.
//
// When standard input is a tty, its modes are saved and it is put in raw mode
// (no line editing, no echo, no signals or flow control from keys, no CR/NL
// translation either way, so the kit writes CR LF itself). The saved modes
// come back on every way out: the destructor, an ExitRoutine hook, and the
// signal handlers' immediate restore. When standard input is not a tty the
// same operations work on the plain byte streams.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/crtx/console_device.h"
#include "platform/crtx/exit_routine.h"

namespace crtx {

class TtyDevice final : public ConsoleDevice {
 public:
  explicit TtyDevice(ExitRoutine& exitRoutine, int inFd = STDIN_FILENO,
                     int outFd = STDOUT_FILENO);
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  void Write(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) override;
  // -1 once the input has ended, so an idle wait does not spin on it.
  int InputFd() const override;
  void Release() override;
  void Acquire() override;
  bool WindowSize(int& rows, int& columns) const override;

  bool IsTty() const { return isTty_; }
  // Standard input reached its end (a pipe closed, the tty hung up).
  bool InputEnded() const { return inputEnded_; }

 private:
  static void RestoreHook(void* self);
  static void AcquireHook(void* self);  // from SIGCONT: raw again unless given away
  void Restore();  // async-signal-safe

  ExitRoutine& exit_;
  ExitRoutine::HookId restoreHook_ = 0;
  int inFd_;
  int outFd_;
  bool isTty_ = false;
  bool inputEnded_ = false;
  std::atomic<bool> released_{false};  // the tty is a child program's now
  termios original_{};
  termios raw_{};
};

}  // namespace crtx
