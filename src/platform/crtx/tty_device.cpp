#include "platform/crtx/tty_device.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <csignal>

namespace crtx {

namespace {

// Raw mode: every key reaches the program as typed. Flow control is off too,
// so Ctrl-S and Ctrl-Q are keys like any other. The character format (cflag)
// stays as the user's terminal has it.
termios RawModes(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

TtyDevice::TtyDevice(ExitRoutine& exitRoutine, int inFd, int outFd)
    : exit_(exitRoutine), inFd_(inFd), outFd_(outFd) {
  isTty_ = ::isatty(inFd_) == 1 && ::tcgetattr(inFd_, &original_) == 0;
  if (!isTty_) return;
  raw_ = RawModes(original_);
  restoreHook_ = exit_.AddHook([this] { Restore(); });
  exit_.SetSignalRestore(&TtyDevice::RestoreHook, this);
  exit_.SetSignalAcquire(&TtyDevice::AcquireHook, this);
  Acquire();
}

TtyDevice::~TtyDevice() {
  if (!isTty_) return;
  exit_.SetSignalRestore(nullptr, nullptr);
  exit_.SetSignalAcquire(nullptr, nullptr);
  exit_.RemoveHook(restoreHook_);
  Restore();
}

void TtyDevice::RestoreHook(void* self) { static_cast<TtyDevice*>(self)->Restore(); }

void TtyDevice::AcquireHook(void* self) {
  auto* tty = static_cast<TtyDevice*>(self);
  if (tty->isTty_ && !tty->released_.load()) ::tcsetattr(tty->inFd_, TCSANOW, &tty->raw_);
}

void TtyDevice::Restore() {
  // Only tcsetattr: this runs inside signal handlers too.
  if (isTty_) ::tcsetattr(inFd_, TCSANOW, &original_);
}

void TtyDevice::Write(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t written = ::write(outFd_, data, n);
    if (written > 0) {
      data += written;
      n -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Output set non-blocking by someone sharing it: wait until it drains.
      pollfd out{outFd_, POLLOUT, 0};
      ::poll(&out, 1, -1);
      continue;
    }
    return;  // the screen is gone; nothing else can be done with the bytes
  }
}

std::size_t TtyDevice::Read(std::uint8_t* data, std::size_t n, int timeoutMs) {
  // A signal's note ends the wait too (the caller then looks at signals).
  pollfd fds[2] = {{inputEnded_ ? -1 : inFd_, POLLIN, 0}, {exit_.WakeFd(), POLLIN, 0}};
  if (inputEnded_) {
    // No more keys will come: wait out the time instead of spinning.
    if (timeoutMs != 0) ::poll(fds, 2, timeoutMs);
    return 0;
  }
  pollfd& in = fds[0];
  // Nothing ready: timed out, or a signal.
  if (::poll(fds, 2, timeoutMs) <= 0 || in.revents == 0) return 0;
  if ((in.revents & POLLNVAL) != 0) {
    inputEnded_ = true;
    return 0;
  }
  ssize_t got = ::read(inFd_, data, n);
  if (got > 0) return static_cast<std::size_t>(got);
  if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    inputEnded_ = true;  // end of a pipe or file, or a tty that hung up
    // A tty that reads as ended has hung up, even where no SIGHUP came (it
    // was not our controlling terminal, or its session leader died first):
    // end as a hang-up ends the program, not wait on with nobody there.
    if (isTty_) ::raise(SIGHUP);
  }
  return 0;
}

int TtyDevice::InputFd() const { return inputEnded_ ? -1 : inFd_; }

void TtyDevice::Release() {
  released_.store(true);
  Restore();
}

void TtyDevice::Acquire() {
  released_.store(false);
  if (isTty_) ::tcsetattr(inFd_, TCSANOW, &raw_);
}

bool TtyDevice::WindowSize(int& rows, int& columns) const {
  winsize size{};
  if (::ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

}  // namespace crtx
