#include "yapp/clock_waits.h"

namespace yapp {

namespace {

// The time of day stepping back by more than this is a midnight; less is a
// clock that was set back.
constexpr std::uint32_t kHalfDay = dos::kSecondsPerDay / 2;

}  // namespace

ClockWaits::ClockWaits(dos::Clock& clock) : clock_(clock) {}

void ClockWaits::SetPollHook(PollHook hook, void* context) {
  pollHook_ = hook;
  pollContext_ = context;
}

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
  DeadlineStart(n);
  while (!DeadlineReached()) SleepSlice();
}

void ClockWaits::SleepSlice() {
  clock_.Sleep(kSliceMs);
  if (pollHook_ != nullptr) pollHook_(pollContext_);
}

}  // namespace yapp
