#include "platform/pc98/i8253.h"

namespace pc98 {

void I8253::Write(int offset, std::uint8_t value) {
  if (offset == kControlOffset) {
    const int select = value >> kSelectShift;
    if (select >= kCounters) return;  // the 8254's read-back command; the 8253 has none
    Counter& c = counters_[static_cast<std::size_t>(select)];
    const auto access = static_cast<Access>((value >> kAccessShift) & kAccessMask);
    if (access == Access::kLatch) return;  // latching leaves the mode as it is
    c.control = value;
    c.access = access;
    c.waitingForMsb = false;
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
      if (!c.waitingForMsb) {
        c.count = static_cast<std::uint16_t>((c.count & 0xFF00) | value);
        c.waitingForMsb = true;
        return;
      }
      c.count = static_cast<std::uint16_t>((c.count & 0x00FF) | (value << 8));
      c.waitingForMsb = false;
      break;
    case Access::kLatch:
      return;
  }
  c.loaded = true;
  if (OnCount) OnCount(offset, c.count);
}

std::uint8_t I8253::Read(int offset) const {
  if (offset < 0 || offset >= kCounters) return 0xFF;
  const Counter& c = counters_[static_cast<std::size_t>(offset)];
  return c.access == Access::kMsb ? static_cast<std::uint8_t>(c.count >> 8)
                                  : static_cast<std::uint8_t>(c.count);
}

}  // namespace pc98
