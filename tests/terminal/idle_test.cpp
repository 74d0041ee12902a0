#include "terminal/idle.h"

#include <gtest/gtest.h>

#include "terminal/program_fakes.h"

namespace terminal {
namespace {

using tests::ProgramFakes;

TEST(IdleTest, FlushesThenSleepsOnTheServiceUnlessKeysWait) {
  ProgramFakes f;
  Idle idle(f.console, f.peer, f.exits);

  f.console.Write("shown");
  idle.Wait();
  EXPECT_EQ(f.device.Output(), "shown");
  EXPECT_EQ(f.peer.WaitCount(), 1u);
  EXPECT_EQ(f.clock.MonotonicMs(), static_cast<std::uint64_t>(kIdleWaitMs));

  // A byte arriving ends the sleep early.
  f.peer.FeedAt(f.clock.MonotonicMs() + 30, 0, "x");
  idle.Wait();
  EXPECT_EQ(f.clock.MonotonicMs(), static_cast<std::uint64_t>(kIdleWaitMs) + 30);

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
