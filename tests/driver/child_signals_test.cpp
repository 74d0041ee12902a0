// Passing a terminate signal on to the processes keldra started, and noting
// it in place of ending.
#include "driver/child_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace driver {
namespace {

pid_t StartSleeper(bool ownGroup) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ownGroup) ::setpgid(0, 0);
    for (;;) ::pause();
  }
  // Set from both sides, so the group is in place before anyone looks.
  if (ownGroup && pid > 0) ::setpgid(pid, pid);
  return pid;
}

TEST(SignalDescendants, ReachesChildrenOfTheGroupAndLeavesHelpersWithAGroupOfTheirOwn) {
  const pid_t child = StartSleeper(false);
  const pid_t helper = StartSleeper(true);
  ASSERT_GT(child, 0);
  ASSERT_GT(helper, 0);

  std::vector<pid_t> passedTo;
  SignalDescendants(::getpid(), SIGTERM, passedTo);
  EXPECT_EQ(passedTo, std::vector<pid_t>{child});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(AllEnded(passedTo));

  EXPECT_FALSE(AllEnded({helper}));
  ::kill(helper, SIGKILL);
  ::waitpid(helper, nullptr, 0);
  EXPECT_TRUE(AllEnded({helper}));
}

extern "C" void CountSignal(int) {}

TEST(TerminateWatch, NotesTheSignalInsteadOfEndingAndPutsThePreviousActionBack) {
  struct sigaction mine {};
  mine.sa_handler = CountSignal;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, &mine, &before), 0);

  TerminateWatch watch;
  ASSERT_TRUE(watch.Start());
  EXPECT_EQ(watch.Received(), 0);
  ::raise(SIGHUP);
  ::raise(SIGTERM);
  pollfd p{watch.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_EQ(watch.Received(), SIGHUP);  // the first one counts
  EXPECT_EQ(watch.Received(), SIGHUP);
  watch.Stop();
  EXPECT_EQ(watch.Fd(), -1);

  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, CountSignal);
  sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace driver
