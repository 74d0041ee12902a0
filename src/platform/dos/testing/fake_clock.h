// FakeClock: the host clock for tests, whose time moves only when the code
// sleeps or the test advances it.
#pragma once

#include <cstdint>

#include "platform/dos/clock.h"

namespace dos {

// Time stands still until the code sleeps (or a test moves it).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint32_t secondsSinceMidnight = 12 * 3600) {
    SetTimeOfDay(secondsSinceMidnight);
  }
  std::uint32_t SecondsSinceMidnight() override {
    return static_cast<std::uint32_t>((dayStartMs_ + nowMs_) / 1000 % kSecondsPerDay);
  }
  std::uint32_t MsIntoSecond() override {
    return static_cast<std::uint32_t>((dayStartMs_ + nowMs_) % 1000);
  }
  std::uint64_t MonotonicMs() override { return nowMs_; }
  void Sleep(std::uint32_t ms) override { Advance(ms); }

  void Advance(std::uint64_t ms) { nowMs_ += ms; }
  // Puts the time of day at the start of the given second.
  void SetTimeOfDay(std::uint32_t seconds) {
    constexpr std::uint64_t kDayMs = kSecondsPerDay * 1000ULL;
    dayStartMs_ = (seconds % kSecondsPerDay * 1000ULL + kDayMs - nowMs_ % kDayMs) % kDayMs;
  }

 private:
  std::uint64_t nowMs_ = 0;
  std::uint64_t dayStartMs_ = 0;
};

}  // namespace dos
