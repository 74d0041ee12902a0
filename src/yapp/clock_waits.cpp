#include "yapp/clock_waits.h"

namespace yapp {

namespace {

// The time of day stepping back by more than this is a midnight; less is a
// clock that was set back.
constexpr std::uint32_t kHalfDay = dos::kSecondsPerDay / 2;

}  // namespace

ClockWaits::ClockWaits(dos::Clock& clock) : clock_(clock) {}

std::uint32_t ClockWaits::SecondsClock() {
  return static_cast<std::uint32_t>(UnwrappedSeconds() % dos::kSecondsPerDay);
}

std::uint64_t ClockWaits::UnwrappedSeconds() {
  std::uint32_t now = clock_.SecondsSinceMidnight();
  if (!seen_) {
    seen_ = true;
  } else if (now < lastSeconds_) {
    if (lastSeconds_ - now > kHalfDay) {
      dayBase_ += dos::kSecondsPerDay;
    } else {
      // Set back: carry on from the last count so no wait is cut short or
      // stretched by more than the step.
      dayBase_ += lastSeconds_ - now;
    }
  }
  lastSeconds_ = now;
  return dayBase_ + now;
}

void ClockWaits::DeadlineStart(std::uint8_t n) { Deadline = UnwrappedSeconds() + n; }

bool ClockWaits::DeadlineReached() { return Deadline <= UnwrappedSeconds(); }

void ClockWaits::WaitSeconds(std::uint8_t n) {
  constexpr std::uint64_t kSecondMs = 1000;
  DeadlineStart(n);
  std::uint32_t second = lastSeconds_;
  bool changeSeen = false;
  std::uint64_t changeMs = 0;  // when the count was seen to change, at most a slice late
  while (!DeadlineReached()) {
    std::uint64_t now = clock_.MonotonicMs();
    if (lastSeconds_ != second) {
      second = lastSeconds_;
      changeSeen = true;
      changeMs = now;
    }
    std::uint32_t sleepMs = kSliceMs;
    // Seconds change 1000 ms apart; once the time of the next one is known,
    // sleep up to it. If it does not come then (the clock was set), poll
    // in short slices again.
    if (changeSeen && changeMs + kSecondMs > now) {
      std::uint64_t untilNext = changeMs + kSecondMs - now;
      sleepMs = static_cast<std::uint32_t>(untilNext < kLongSliceMs ? untilNext : kLongSliceMs);
    }
    Sleep(sleepMs);
  }
}

void ClockWaits::SleepSlice() { Sleep(kSliceMs); }

void ClockWaits::Sleep(std::uint32_t ms) {
  clock_.Sleep(ms);
  if (pollHook_) pollHook_();
}

}  // namespace yapp
