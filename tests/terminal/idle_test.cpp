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

}  // namespace
}  // namespace terminal
