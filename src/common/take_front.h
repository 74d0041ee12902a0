// Bytes that wait in a flat buffer for a writer that takes them as it can.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vexal {

// Moves up to capacity bytes from the front of buffer[0..count) into out and
// closes the gap behind them; returns how many it moved.
inline std::size_t TakeFront(std::uint8_t* buffer, std::size_t& count, std::uint8_t* out,
                             std::size_t capacity) {
  const std::size_t n = std::min(capacity, count);
  std::copy_n(buffer, n, out);
  std::copy(buffer + n, buffer + count, buffer);
  count -= n;
  return n;
}

}  // namespace vexal
