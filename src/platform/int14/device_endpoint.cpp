// A host serial line through termios: raw 8N1 at a fixed rate.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"

namespace int14 {

namespace {

struct RateCode {
  std::uint32_t bitsPerSecond;
  speed_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool RateCodeOf(std::uint32_t bitsPerSecond, speed_t& code) {
  for (const RateCode& r : kRates) {
    if (r.bitsPerSecond == bitsPerSecond) {
      code = r.code;
      return true;
    }
  }
  return false;
}

class DeviceEndpoint final : public Endpoint {
 public:
  DeviceEndpoint(std::string_view path, speed_t rate, bool rtsCts)
      : path_(path), rate_(rate), rtsCts_(rtsCts) {
    writer_.queued = &TtyOutputQueue;
  }
  ~DeviceEndpoint() override { Close(); }

  bool Open() override {
    if (fd_ >= 0) return true;
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {  // not a terminal line
      close(fd);
      return false;
    }
    saved_ = mode;
    cfmakeraw(&mode);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    mode.c_cflag |= CS8 | CLOCAL | CREAD;
    if (rtsCts_) mode.c_cflag |= CRTSCTS;
    // VMIN 1 with O_NONBLOCK: no data reads as EAGAIN, so a read of 0 means hang-up.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    cfsetispeed(&mode, rate_);
    cfsetospeed(&mode, rate_);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
      close(fd);
      return false;
    }
    fd_ = fd;
    writer_.stalled = false;
    SetRts(true);
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);  // fails harmlessly on a line that went away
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
    if (!RateCodeOf(bitsPerSecond, code)) return false;
    rate_ = code;
    if (fd_ < 0) return true;  // applied at the next open
    termios mode{};
    if (tcgetattr(fd_, &mode) != 0) return false;
    cfsetispeed(&mode, code);
    cfsetospeed(&mode, code);
    return tcsetattr(fd_, TCSADRAIN, &mode) == 0;
  }

 private:
  std::string path_;
  speed_t rate_;
  bool rtsCts_;
  int fd_ = -1;
  termios saved_{};
  FdWriter writer_;
};

}  // namespace

std::unique_ptr<Endpoint> MakeDeviceEndpoint(std::string_view path, std::uint32_t rate,
                                             bool rtsCts) {
  speed_t code{};
  if (path.empty() || path.front() != '/' || !RateCodeOf(rate, code)) return nullptr;
  return std::make_unique<DeviceEndpoint>(path, code, rtsCts);
}

}  // namespace int14
