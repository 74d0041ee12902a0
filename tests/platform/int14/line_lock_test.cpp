// The lock of a device line: a second opener is refused and told who holds
// it, a stale lock file is taken over, and the lock file goes with the line.
#include "platform/int14/line_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/int14/endpoint.h"
#include "platform/int14/sim_test_support.h"

namespace int14 {
namespace {

class LineLockTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    dirs_[0] = dir_.path;
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  int OpenLine() const { return open(name_, O_RDWR | O_NOCTTY | O_CLOEXEC); }
  std::string LockFile() const {
    std::string device(name_ + 5);  // after "/dev/"
    for (char& c : device) {
      if (c == '/') c = '_';
    }
    return dir_.path + "/LCK.." + device;
  }
  void WriteLockFile(pid_t pid) const {
    std::ofstream(LockFile()) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
  }

  simtest::TempDir dir_;
  std::array<std::string_view, 1> dirs_{};
  int master_ = -1, slave_ = -1;
  char name_[256] = {};
};

TEST_F(LineLockTest, TheLockFileHoldsOurIdWhileTheLineIsLocked) {
  LineLock lock(name_, dirs_);
  EXPECT_EQ(lock.LockFile(), LockFile());
  const int fd = OpenLine();
  vexal::Text255 why;
  ASSERT_TRUE(lock.Take(fd, why)) << why.View();
  std::ifstream in(LockFile());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char expected[32];
  std::snprintf(expected, sizeof expected, "%10d\n", getpid());
  EXPECT_EQ(text, expected);
  lock.Release();
  EXPECT_NE(access(LockFile().c_str(), F_OK), 0);
  close(fd);
}

TEST_F(LineLockTest, ASecondOpenerIsRefusedWithTheHolder) {
  LineLock first(name_, dirs_);
  LineLock second(name_, dirs_);
  const int a = OpenLine();
  const int b = OpenLine();
  vexal::Text255 why;
  ASSERT_TRUE(first.Take(a, why));
  EXPECT_FALSE(second.Take(b, why));
  EXPECT_EQ(why.View(), "busy: held by process " + std::to_string(getpid()));
  first.Release();
  close(a);
  // The flock went with the descriptor: the line is free again.
  EXPECT_TRUE(second.Take(b, why)) << why.View();
  close(b);
}

TEST_F(LineLockTest, ALockFileOfALiveProcessRefusesAStaleOneIsTakenOver) {
  // A process of the machine that runs: the test's parent.
  WriteLockFile(getppid());
  LineLock lock(name_, dirs_);
  const int fd = OpenLine();
  vexal::Text255 why;
  EXPECT_FALSE(lock.Take(fd, why));
  EXPECT_EQ(why.View(), "busy: held by process " + std::to_string(getppid()));
  close(fd);

  // A process that has ended: its id from a child that was waited for.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  WriteLockFile(child);
  const int again = OpenLine();
  EXPECT_TRUE(lock.Take(again, why)) << why.View();
  std::ifstream in(LockFile());
  pid_t owner = 0;
  in >> owner;
  EXPECT_EQ(owner, getpid());
  lock.Release();
  close(again);

  // A live process whose id a lock file names, long enough ago, but that has
  // not the line open holds nothing (its id was reused); one that has the
  // line open holds it.
  WriteLockFile(getppid());
  const timespec aMinuteAgo[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, LockFile().c_str(), aMinuteAgo, 0), 0);
  const int reused = OpenLine();
  EXPECT_TRUE(lock.Take(reused, why)) << why.View();
  lock.Release();
  close(reused);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t user = fork();
  if (user == 0) {
    const int mine = OpenLine();
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(mine >= 0 ? 0 : 1);
  }
  char x = 0;
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  WriteLockFile(user);
  ASSERT_EQ(utimensat(AT_FDCWD, LockFile().c_str(), aMinuteAgo, 0), 0);
  const int held = OpenLine();
  EXPECT_FALSE(lock.Take(held, why));
  EXPECT_EQ(why.View(), "busy: held by process " + std::to_string(user));
  close(held);
  kill(user, SIGKILL);
  waitpid(user, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  unlink(LockFile().c_str());

  // A process that has ended and is not yet waited for holds nothing either.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  for (int i = 0; i < 1000 && ProcessState(zombie) != 'Z'; ++i) usleep(1000);
  ASSERT_EQ(ProcessState(zombie), 'Z');
  WriteLockFile(zombie);
  const int third = OpenLine();
  EXPECT_TRUE(lock.Take(third, why)) << why.View();
  lock.Release();
  close(third);
  waitpid(zombie, nullptr, 0);
}

// Two device endpoints on one line, as two terminals would be.
TEST_F(LineLockTest, ASecondEndpointOnTheSameDeviceDoesNotOpen) {
  auto first = MakeEndpoint(name_);
  auto second = MakeEndpoint(name_);
  ASSERT_TRUE(first->Open()) << first->OpenError();
  EXPECT_FALSE(second->Open());
  EXPECT_TRUE(second->OpenError().starts_with("busy: held by process ")) << second->OpenError();
  first->Close();
  EXPECT_TRUE(second->Open()) << second->OpenError();
}

}  // namespace
}  // namespace int14
