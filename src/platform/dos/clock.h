// The host's clock, as the programs see it: the DOS time of day in seconds,
// a monotonic millisecond count for short pauses, and a sleep.
//
// It is an interface because tests run on FakeClock (testing/fake_clock.h),
// whose time moves only when the code sleeps, so a two-minute time-out takes
// milliseconds.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr std::uint32_t kSecondsPerDay = 86400;

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day: hour * 3600 + minute * 60 + second, 0..86399.
  virtual std::uint32_t SecondsSinceMidnight() = 0;
  // How far the time of day is into its current second, 0..999 ms: a wait
  // for the seconds count to move on sleeps exactly that long.
  virtual std::uint32_t MsIntoSecond() = 0;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::uint64_t MonotonicMs() = 0;
  // Pauses about ms milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
};

class HostClock final : public Clock {
 public:
  std::uint32_t SecondsSinceMidnight() override;
  std::uint32_t MsIntoSecond() override;
  std::uint64_t MonotonicMs() override;
  void Sleep(std::uint32_t ms) override;
};

}  // namespace dos
