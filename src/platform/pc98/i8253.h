// Intel 8253 programmable interval timer: three counters and a control word.
//
// Offsets 0, 1, 2 are the counters, 3 the control word. The model keeps per
// counter what the control word set (read/load order, mode, BCD) and the
// count loaded; it does not count, so a read gives the count last loaded.
// When a counter's count is complete (both bytes in the LSB-then-MSB order)
// OnCount reports it, so the machine can turn counter 2 into the built-in
// port's baud clock. Writes and reads keep byte toggles of their own, as the
// chip does, so a program may read both bytes between the two it writes. A
// latch command holds the count until it has been read in full; a second
// latch before that changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace pc98 {

class I8253 {
 public:
  static constexpr int kCounters = 3;
  static constexpr int kControlOffset = 3;
  // Control word: bits 7-6 counter, 5-4 read/load, 3-1 mode, 0 BCD.
  static constexpr int kSelectShift = 6;
  static constexpr int kAccessShift = 4;
  static constexpr std::uint8_t kAccessMask = 0x03;
  static constexpr std::uint8_t kModeMask = 0x0E;
  static constexpr std::uint8_t kBcd = 0x01;
  enum class Access : std::uint8_t { kLatch = 0, kLsb = 1, kMsb = 2, kLsbMsb = 3 };
  // A count of 0 divides by 65536.
  static constexpr std::uint32_t kZeroCount = 65536;

  struct Counter {
    std::uint8_t control = 0;
    Access access = Access::kLsbMsb;
    bool writeMsbNext = false;
    bool readMsbNext = false;
    std::uint16_t count = 0;
    bool latched = false;
    std::uint16_t latch = 0;
    bool loaded = false;  // a complete count was written since the control word
  };

  std::function<void(int counter, std::uint16_t count)> OnCount;

  void Write(int offset, std::uint8_t value);
  std::uint8_t Read(int offset);

  const Counter& CounterState(int counter) const { return counters_[static_cast<std::size_t>(counter)]; }
  // The mode (0..5) of the counter's last control word.
  int Mode(int counter) const { return (CounterState(counter).control & kModeMask) >> 1; }

 private:
  std::array<Counter, kCounters> counters_{};
};

}  // namespace pc98
