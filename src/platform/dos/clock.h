// The host's clock, as the programs see it: the DOS time of day in seconds,
// a monotonic millisecond count for short pauses, and a sleep.
//
// It is an interface because tests run on FakeClock, whose time moves only
// when the code sleeps, so a two-minute time-out takes milliseconds.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr std::uint32_t kSecondsPerDay = 86400;

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day: hour * 3600 + minute * 60 + second, 0..86399.
  virtual std::uint32_t SecondsSinceMidnight() = 0;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::uint64_t MonotonicMs() = 0;
  // Pauses about ms milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
};

class HostClock final : public Clock {
 public:
  std::uint32_t SecondsSinceMidnight() override;
  std::uint64_t MonotonicMs() override;
  void Sleep(std::uint32_t ms) override;
};

// Time stands still until the code sleeps (or a test moves it).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint32_t secondsSinceMidnight = 12 * 3600) {
    SetTimeOfDay(secondsSinceMidnight);
  }
  std::uint32_t SecondsSinceMidnight() override {
    return static_cast<std::uint32_t>((dayStartMs_ + nowMs_) / 1000 % kSecondsPerDay);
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
