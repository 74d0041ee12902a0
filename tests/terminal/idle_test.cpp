#include "terminal/idle.h"

#include <gtest/gtest.h>

#include "terminal/program_fakes.h"

namespace terminal {
namespace {

using tests::ProgramFakes;

TEST(IdleTest, FlushesThenSleepsUntilInputOrItsTimeUnlessKeysWait) {
  ProgramFakes f;
  Idle idle(f.console, f.peer, f.exits);

  // No limit: the wait lasts until the next byte, however far off.
  f.console.Write("shown");
  f.peer.FeedAt(600'000, 0, "x");
  idle.Wait();
  EXPECT_EQ(f.device.Output(), "shown");
  EXPECT_EQ(f.peer.WaitCount(), 1u);
  EXPECT_EQ(f.clock.MonotonicMs(), 600'000u);
  f.peer.Call(int14::kFnRead, 0, 0);

  // ... or until the next key.
  f.device.Type("k", 700'000);
  idle.Wait();
  EXPECT_EQ(f.clock.MonotonicMs(), 700'000u);
  EXPECT_EQ(f.peer.WaitCount(), 2u);

  // A wait given its deadline ends there, and the input still wakes it first.
  ASSERT_TRUE(f.console.KeyAvailable());
  f.console.KeyRead();
  idle.Wait(250);
  EXPECT_EQ(f.clock.MonotonicMs(), 700'250u);
  f.peer.FeedAt(700'280, 0, "y");
  idle.Wait(1000);
  EXPECT_EQ(f.clock.MonotonicMs(), 700'280u);

  // Keys already decoded inside the kit: no sleep at all.
  f.device.Type("ab");
  ASSERT_TRUE(f.console.KeyAvailable());
  f.console.KeyRead();
  ASSERT_TRUE(f.console.KeysBuffered());
  const std::size_t waits = f.peer.WaitCount();
  idle.Wait();
  EXPECT_EQ(f.peer.WaitCount(), waits);
}

// The program's waits that have a time-out sleep until it, not in slices:
// a download waits out its 120 s for an SI that never comes in one wait
// (and its SI, answered with CN, in one more).
TEST(IdleTest, ATransferWaitingForItsTimeOutWakesOnlyAtIt) {
  ProgramFakes f;
  tests::TempCwd dir;
  Vexal app{f.platform};
  f.console.SetBreakCheck(false);
  const std::uint64_t start = f.clock.MonotonicMs();
  app.transfer.YappDownload(0, "got.bin");
  EXPECT_EQ(app.transfer.LastResult(), yapp::kYappTimeout);
  EXPECT_GE(f.clock.MonotonicMs() - start, yapp::kGapSeconds * 1000u);
  EXPECT_LE(f.peer.WaitCount(), 2u);
}

}  // namespace
}  // namespace terminal
