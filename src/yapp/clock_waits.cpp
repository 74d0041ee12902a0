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

int ClockWaits::MsUntilDeadline() {
  const std::uint64_t now = UnwrappedSeconds();
  if (Deadline <= now) return 0;
  // The rest of this second, and every whole one after it.
  const std::uint64_t ms = (Deadline - now - 1) * kSecondMs + (kSecondMs - clock_.MsIntoSecond() % kSecondMs);
  constexpr std::uint64_t kLongest = 0x7fffffff;
  return static_cast<int>(ms < kLongest ? ms : kLongest);
}

void ClockWaits::WaitSeconds(std::uint8_t n) {
  DeadlineStart(n);
  // The hook once before the first sleep too: what was drawn just before a
  // pause (a transfer's result) shows now, not at the next second.
  if (n > 0 && pollHook_) pollHook_();
  // To each change of the count in turn: one sleep a second.
  while (!DeadlineReached()) Sleep(kSecondMs - clock_.MsIntoSecond() % kSecondMs);
}

void ClockWaits::SleepSlice() { Sleep(kSliceMs); }

void ClockWaits::Sleep(std::uint32_t ms) {
  clock_.Sleep(ms);
  if (pollHook_) pollHook_();
}

}  // namespace yapp
