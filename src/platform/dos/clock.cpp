#include "platform/dos/clock.h"

#include <ctime>

namespace dos {

std::uint32_t HostClock::SecondsSinceMidnight() {
  // The same clock as MsIntoSecond (time() may run a tick behind it), so a
  // wait that sleeps to the next second sees the count moved on.
  timespec precise{};
  ::clock_gettime(CLOCK_REALTIME, &precise);
  const std::time_t now = precise.tv_sec;
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) %
         kSecondsPerDay;
}

std::uint32_t HostClock::MsIntoSecond() {
  // Zones differ from UTC by whole minutes: the local second turns with it.
  timespec precise{};
  ::clock_gettime(CLOCK_REALTIME, &precise);
  return static_cast<std::uint32_t>(precise.tv_nsec / 1000000L);
}

std::uint64_t HostClock::MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void HostClock::Sleep(std::uint32_t ms) {
  timespec pause{static_cast<std::time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal cuts the pause short so that its handler's flag is seen soon;
  // every caller measures time with the clock, not by counting sleeps.
  ::nanosleep(&pause, nullptr);
}

}  // namespace dos
