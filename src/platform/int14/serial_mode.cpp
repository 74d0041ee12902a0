#include "platform/int14/serial_mode.h"

namespace int14 {

namespace {

struct RateEntry {
  std::uint32_t bitsPerSecond;
  speed_t code;
};

constexpr RateEntry kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

constexpr tcflag_t kSizeFlags[] = {CS5, CS6, CS7, CS8};
constexpr std::uint8_t kFewestDataBits = 5;

constexpr tcflag_t kFramingFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

tcflag_t FramingFlags(const LineFraming& framing) {
  tcflag_t flags = kSizeFlags[framing.dataBits - kFewestDataBits];
  switch (framing.parity) {
    case Parity::kNone: break;
    case Parity::kEven: flags |= PARENB; break;
    case Parity::kOdd: flags |= PARENB | PARODD; break;
    // Mark and space are the sticky forms: the parity bit is always 1 (odd) or 0.
    case Parity::kMark: flags |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: flags |= PARENB | CMSPAR; break;
  }
  if (framing.stopBits == 2) flags |= CSTOPB;
  return flags;
}

}  // namespace

bool RateCode(std::uint32_t bitsPerSecond, speed_t& code) {
  for (const RateEntry& r : kRates) {
    if (r.bitsPerSecond == bitsPerSecond) {
      code = r.code;
      return true;
    }
  }
  return false;
}

bool MakeSerialMode(const LineSettings& line, termios& mode) {
  speed_t code{};
  if (!RateCode(line.rate, code)) return false;
  cfmakeraw(&mode);
  mode.c_cflag &= ~(kFramingFlags | CRTSCTS);
  mode.c_cflag |= FramingFlags(line.framing) | CLOCAL | CREAD;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  // Received parity is not checked: a byte with a bad bit still reaches the
  // terminal, as the TNC's own port passes it on.
  if (line.flow == FlowControl::kRtsCts) mode.c_cflag |= CRTSCTS;
  if (line.flow == FlowControl::kXonXoff) mode.c_iflag |= IXON | IXOFF;
  // VMIN 1 with O_NONBLOCK: no data reads as EAGAIN, so a read of 0 means hang-up.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  cfsetispeed(&mode, code);
  cfsetospeed(&mode, code);
  return true;
}

bool FramingHeld(const termios& mode, const LineFraming& asked) {
  return (mode.c_cflag & kFramingFlags) == FramingFlags(asked);
}

}  // namespace int14
