#include "platform/pc98/i8253.h"

namespace pc98 {

void I8253::Write(int offset, std::uint8_t value) {
  if (offset == kControlOffset) {
    const int select = value >> kSelectShift;
    if (select >= kCounters) return;  // the 8254's read-back command; the 8253 has none
    Counter& c = counters_[static_cast<std::size_t>(select)];
    const auto access = static_cast<Access>((value >> kAccessShift) & kAccessMask);
    if (access == Access::kLatch) {  // latching leaves the mode as it is
      if (!c.latched) {
        c.latch = c.count;
        c.latched = true;
      }
      return;
    }
    c.control = value;
    c.access = access;
    c.writeMsbNext = false;
    c.readMsbNext = false;
    c.latched = false;
    c.loaded = false;
    return;
  }
  if (offset < 0 || offset >= kCounters) return;
  Counter& c = counters_[static_cast<std::size_t>(offset)];
  switch (c.access) {
    case Access::kLsb:
      c.count = value;
      break;
    case Access::kMsb:
      c.count = static_cast<std::uint16_t>(value << 8);
      break;
    case Access::kLsbMsb:
      if (!c.writeMsbNext) {
        c.count = static_cast<std::uint16_t>((c.count & 0xFF00) | value);
        c.writeMsbNext = true;
        return;
      }
      c.count = static_cast<std::uint16_t>((c.count & 0x00FF) | (value << 8));
      c.writeMsbNext = false;
      break;
    case Access::kLatch:
      return;
  }
  c.loaded = true;
  if (OnCount) OnCount(offset, c.count);
}

std::uint8_t I8253::Read(int offset) {
  if (offset < 0 || offset >= kCounters) return 0xFF;
  Counter& c = counters_[static_cast<std::size_t>(offset)];
  const std::uint16_t value = c.latched ? c.latch : c.count;
  const auto low = static_cast<std::uint8_t>(value);
  const auto high = static_cast<std::uint8_t>(value >> 8);
  bool complete = true;
  std::uint8_t byte = low;
  switch (c.access) {
    case Access::kLsb:
    case Access::kLatch:
      break;
    case Access::kMsb:
      byte = high;
      break;
    case Access::kLsbMsb:
      byte = c.readMsbNext ? high : low;
      complete = c.readMsbNext;
      c.readMsbNext = !c.readMsbNext;
      break;
  }
  if (complete) c.latched = false;
  return byte;
}

}  // namespace pc98
