#include "ax25/axudp.h"

#include <algorithm>

namespace ax25 {

std::size_t AxudpFrameLength(const std::uint8_t* datagram, std::size_t n) {
  if (n < kMinFrameBytes + kFcsBytes || n > kMaxDatagramBytes) return 0;
  if (!FcsValid(datagram, n)) return 0;
  return n - kFcsBytes;
}

std::size_t AxudpEncode(const std::uint8_t* frame, std::size_t n, std::uint8_t* out) {
  std::copy_n(frame, n, out);
  const std::uint16_t fcs = Fcs(frame, n);
  out[n] = static_cast<std::uint8_t>(fcs & 0xFF);
  out[n + 1] = static_cast<std::uint8_t>(fcs >> 8);
  return n + kFcsBytes;
}

}  // namespace ax25
