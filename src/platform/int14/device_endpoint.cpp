// A host serial line through termios: raw, at the entry's rate, framing and
// flow control (8N1 unless the entry says otherwise), locked while it is open.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"
#include "platform/int14/line_lock.h"
#include "platform/int14/serial_mode.h"

namespace int14 {

namespace {

constexpr std::string_view kMissing = "missing: no such device";
constexpr std::string_view kDenied =
    "permission denied (serial lines belong to the dialout group: "
    "sudo adduser $USER dialout, then log in again)";
constexpr std::string_view kNotSerial = "not a serial line";
constexpr std::string_view kNoMode = "the driver refuses the line's settings";

class DeviceEndpoint final : public Endpoint {
 public:
  DeviceEndpoint(std::string_view path, const LineSettings& line)
      : path_(path), line_(line), lock_(path) {
    writer_.queued = &TtyOutputQueue;
    writer_.bytesPerSecond = line_.rate / 10;
  }
  ~DeviceEndpoint() override { Close(); }

  bool Open() override {
    if (fd_ >= 0) return true;
    error_.Assign("");
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      SetErrno(errno);
      return false;
    }
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
      close(fd);
      error_.Assign(kNotSerial);
      return false;
    }
    if (!lock_.Take(fd, error_)) {
      close(fd);
      return false;
    }
    saved_ = mode;
    if (!MakeSerialMode(line_, mode) || tcsetattr(fd, TCSANOW, &mode) != 0) {
      Refuse(fd, kNoMode);
      return false;
    }
    // A driver may keep its own framing without a word; only reading the mode
    // back tells.
    termios kept{};
    if (tcgetattr(fd, &kept) != 0 || !FramingHeld(kept, line_.framing)) {
      tcsetattr(fd, TCSANOW, &saved_);
      Refuse(fd, "the driver does not take the framing ");
      error_.Append(FramingText(line_.framing));
      error_.Append(" (it keeps its own)");
      return false;
    }
    fd_ = fd;
    writer_.Reset();
    SetRts(true);
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);  // fails harmlessly on a line that went away
    // The lock file goes while the line is still open (its flock still
    // guards it): once closed, a pty's name may at once be another pty's,
    // whose opener must not find this process's lock on it.
    lock_.Release();
    close(fd_);
    fd_ = -1;
  }

  int Fd() const override { return fd_; }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    return ReadFd(fd_, data, capacity);
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    return writer_.Write(fd_, data, n);
  }
  long Offer(const std::uint8_t* data, std::size_t n) override {
    return writer_.Offer(fd_, data, n);
  }
  void WaitRoom(int extraFd, int timeoutMs) override {
    writer_.WaitRoom(fd_, extraFd, timeoutMs);
  }
  void SetPaced(bool on) override { writer_.queued = on ? &TtyOutputQueue : nullptr; }

  void SetRts(bool active) override {
    if (fd_ < 0) return;
    int bits = TIOCM_RTS;
    // A pty has no modem lines; the call fails there and nothing changes.
    ioctl(fd_, active ? TIOCMBIS : TIOCMBIC, &bits);
  }

  void SendBreak() override {
    if (fd_ >= 0) tcsendbreak(fd_, 0);
  }

  bool SetRate(std::uint32_t bitsPerSecond) override {
    speed_t code{};
    if (!RateCode(bitsPerSecond, code)) return false;
    line_.rate = bitsPerSecond;
    writer_.bytesPerSecond = bitsPerSecond / 10;
    if (fd_ < 0) return true;  // applied at the next open
    termios mode{};
    if (tcgetattr(fd_, &mode) != 0) return false;
    cfsetispeed(&mode, code);
    cfsetospeed(&mode, code);
    return tcsetattr(fd_, TCSADRAIN, &mode) == 0;
  }

  std::string_view OpenError() const override { return error_.View(); }

 private:
  void SetErrno(int error) {
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
      error_.Assign(kMissing);
    } else if (error == EACCES || error == EPERM) {
      error_.Assign(kDenied);
    } else if (error == EBUSY) {
      error_.Assign("busy: the device is in use");
    } else {
      error_.Assign(std::strerror(error));
    }
  }

  void Refuse(int fd, std::string_view why) {
    lock_.Release();
    close(fd);
    error_.Assign(why);
  }

  std::string path_;
  LineSettings line_;
  LineLock lock_;
  int fd_ = -1;
  termios saved_{};
  FdWriter writer_;
  vexal::Text255 error_;
};

}  // namespace

std::unique_ptr<Endpoint> MakeDeviceEndpoint(std::string_view path, const LineSettings& line) {
  speed_t code{};
  if (path.empty() || path.front() != '/' || !RateCode(line.rate, code)) return nullptr;
  return std::make_unique<DeviceEndpoint>(path, line);
}

}  // namespace int14
