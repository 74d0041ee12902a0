#include "platform/dos/testing/fake_clock.h"
#include "yapp/clock_waits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace yapp {
namespace {

constexpr std::uint32_t At(std::uint32_t h, std::uint32_t m, std::uint32_t s) {
  return h * 3600 + m * 60 + s;
}

// A fake clock that counts how often it is read and slept on, and can set
// the time of day to a new value once a moment of fake time has come.
class CountingClock final : public dos::Clock {
 public:
  explicit CountingClock(std::uint32_t timeOfDay) : fake(timeOfDay) {}
  std::uint32_t SecondsSinceMidnight() override {
    ++reads;
    // A wait that spins instead of sleeping would never end on fake time.
    if (reads > kMaxReads) throw Spinning{};
    return fake.SecondsSinceMidnight();
  }
  std::uint32_t MsIntoSecond() override { return fake.MsIntoSecond(); }
  std::uint64_t MonotonicMs() override { return fake.MonotonicMs(); }
  void Sleep(std::uint32_t ms) override {
    ++sleeps;
    fake.Sleep(ms);
    if (jumpAtMs != 0 && fake.MonotonicMs() >= jumpAtMs) {
      fake.SetTimeOfDay(jumpTo);
      jumpAtMs = 0;
    }
  }
  struct Spinning {};
  static constexpr int kMaxReads = 1000000;

  dos::FakeClock fake;
  int reads = 0;
  int sleeps = 0;
  std::uint64_t jumpAtMs = 0;
  std::uint32_t jumpTo = 0;
};

TEST(ClockWaitsTest, SecondsClockIsTheTimeOfDayPast65535) {
  for (std::uint32_t t : {At(0, 0, 0), At(18, 12, 15), At(18, 12, 16), At(18, 12, 17),
                          At(23, 59, 59)}) {
    dos::FakeClock clock(t);
    ClockWaits waits(clock);
    EXPECT_EQ(waits.SecondsClock(), t);
  }
}

// When does an n-second deadline started at a given time of day (and a
// given fraction into that second) come?
TEST(ClockWaitsTest, DeadlineIsReachedAfterTheSecondsCountMovedOnNTimes) {
  struct Case {
    std::uint32_t start;
    std::uint32_t intoSecondMs;
    std::uint8_t n;
    std::uint64_t reachedAfterMs;  // fake time from DeadlineStart
  };
  const Case cases[] = {
      {At(12, 0, 0), 0, 0, 0},
      {At(12, 0, 0), 0, 1, 1000},
      {At(12, 0, 0), 999, 1, 1},
      {At(18, 12, 10), 0, 20, 20000},      // runs on past 65535 without wrapping
      {At(18, 12, 15), 500, 1, 500},
      {At(23, 59, 50), 0, 20, 20000},      // lasts its full 20 s across midnight
      {At(23, 59, 59), 300, 1, 700},
      {At(23, 59, 59), 0, 255, 255000},
      {At(23, 55, 0), 0, 255, 255000},
  };
  for (const Case& c : cases) {
    dos::FakeClock clock(c.start);
    clock.Advance(c.intoSecondMs);
    ClockWaits waits(clock);
    waits.DeadlineStart(c.n);
    // An idle wait for the deadline sleeps exactly that long.
    EXPECT_EQ(waits.MsUntilDeadline(), static_cast<int>(c.reachedAfterMs)) << c.start << " + " << +c.n;
    if (c.reachedAfterMs > 0) {
      clock.Advance(c.reachedAfterMs - 1);
      EXPECT_FALSE(waits.DeadlineReached()) << c.start << " + " << +c.n;
      clock.Advance(1);
    }
    EXPECT_TRUE(waits.DeadlineReached()) << c.start << " + " << +c.n;
  }
}

TEST(ClockWaitsTest, DeadlineStaysReachedAndEachStartReplacesIt) {
  dos::FakeClock clock(At(23, 59, 58));
  ClockWaits waits(clock);
  waits.DeadlineStart(1);
  clock.Advance(5000);
  EXPECT_TRUE(waits.DeadlineReached());
  EXPECT_TRUE(waits.DeadlineReached());
  waits.DeadlineStart(3);
  EXPECT_FALSE(waits.DeadlineReached());
  clock.Advance(3000);
  EXPECT_TRUE(waits.DeadlineReached());
}

TEST(ClockWaitsTest, WaitSecondsLastsBetweenNMinusOneAndNSeconds) {
  struct Case {
    std::uint32_t start;
    std::uint32_t intoSecondMs;
    std::uint8_t n;
    std::uint64_t minMs;
    std::uint64_t maxMs;
  };
  const Case cases[] = {
      {At(12, 0, 0), 0, 0, 0, 0},
      {At(12, 0, 0), 990, 1, 1, 10 + ClockWaits::kSliceMs},  // just before the change
      {At(12, 0, 0), 1, 1, 990, 999 + ClockWaits::kSliceMs},  // just after it
      {At(12, 0, 0), 0, 3, 3000, 3000 + ClockWaits::kSliceMs},
      {At(23, 59, 50), 0, 20, 20000, 20000 + ClockWaits::kSliceMs},
      {At(12, 0, 0), 400, 255, 254000, 255000 + ClockWaits::kSliceMs},
  };
  for (const Case& c : cases) {
    CountingClock clock(c.start);
    clock.fake.Advance(c.intoSecondMs);
    ClockWaits waits(clock);
    std::uint64_t before = clock.MonotonicMs();
    waits.WaitSeconds(c.n);
    std::uint64_t took = clock.MonotonicMs() - before;
    EXPECT_GE(took, c.minMs) << c.start << "+" << c.intoSecondMs << "ms, n " << +c.n;
    EXPECT_LE(took, c.maxMs) << c.start << "+" << c.intoSecondMs << "ms, n " << +c.n;
    // It slept between polls instead of spinning on the clock.
    EXPECT_LE(clock.reads, 2 + static_cast<int>(took / ClockWaits::kSliceMs) + 1);
  }
}

TEST(ClockWaitsTest, WaitSecondsSleepsFromOneSecondChangeToTheNext) {
  CountingClock clock(At(12, 0, 0));
  clock.fake.Advance(300);
  ClockWaits waits(clock);
  waits.WaitSeconds(10);
  // Ends at the tenth change, 12:00:10.000, after one sleep a second.
  EXPECT_EQ(clock.MonotonicMs(), 10000u);
  EXPECT_EQ(clock.sleeps, 10);
}

// Before the first sleep too: the screen drawn before a pause is shown (the
// program's hook flushes it) when the pause begins, not a second later.
TEST(ClockWaitsTest, WaitSecondsCallsThePollHookBeforeAndBetweenSleeps) {
  CountingClock clock(At(12, 0, 0));
  clock.fake.Advance(300);
  ClockWaits waits(clock);
  std::vector<int> sleepsAtPoll;
  waits.SetPollHook([&] { sleepsAtPoll.push_back(clock.sleeps); });
  waits.WaitSeconds(2);
  EXPECT_EQ(sleepsAtPoll, (std::vector<int>{0, 1, 2}));
  sleepsAtPoll.clear();
  waits.WaitSeconds(0);
  EXPECT_TRUE(sleepsAtPoll.empty());
}

// The time of day stepping back within a wait: past midnight the count
// carries on; a clock set back an hour neither ends the wait nor makes it
// last an hour longer.
TEST(ClockWaitsTest, WaitSecondsKeepsItsLengthWhenTheTimeOfDaySteps) {
  struct Case {
    std::uint32_t start;
    std::uint64_t jumpAtMs;
    std::uint32_t jumpTo;
    std::uint8_t n;
  };
  const Case cases[] = {
      {At(12, 0, 0), 2000, At(11, 0, 2), 5},   // set back an hour
      {At(12, 0, 0), 2000, At(12, 0, 1), 5},   // set back a second
      {At(23, 59, 58), 1000, At(0, 0, 0), 5},  // midnight seen as a step
  };
  for (const Case& c : cases) {
    CountingClock clock(c.start);
    clock.jumpAtMs = c.jumpAtMs;
    clock.jumpTo = c.jumpTo;
    ClockWaits waits(clock);
    std::uint64_t before = clock.MonotonicMs();
    waits.WaitSeconds(c.n);
    std::uint64_t took = clock.MonotonicMs() - before;
    EXPECT_GE(took, (c.n - 1) * 1000u) << c.jumpTo;
    EXPECT_LE(took, c.n * 1000u + 2000u) << c.jumpTo;
  }
}

}  // namespace
}  // namespace yapp
