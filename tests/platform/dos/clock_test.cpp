#include "platform/dos/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "temp_dir.h"

namespace dos {
namespace {

TEST(HostClock, TimeOfDayIsLocal) {
  // Three hours east of UTC: the local day starts at 21:00 UTC.
  dos_test::ScopedEnv tz("TZ", "XYZ-3");
  ::tzset();
  HostClock clock;
  std::uint32_t before = static_cast<std::uint32_t>((std::time(nullptr) + 3 * 3600) % kSecondsPerDay);
  std::uint32_t seen = clock.SecondsSinceMidnight();
  std::uint32_t after = static_cast<std::uint32_t>((std::time(nullptr) + 3 * 3600) % kSecondsPerDay);
  EXPECT_TRUE(seen == before || seen == after) << seen;
  EXPECT_LT(seen, kSecondsPerDay);
}

TEST(HostClock, MonotonicNeverGoesBack) {
  HostClock clock;
  std::uint64_t last = clock.MonotonicMs();
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t now = clock.MonotonicMs();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace dos
