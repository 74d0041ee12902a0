// A line that goes away under the terminal: a TCP peer that closes and comes
// back, and a simulator that cannot start. These run in real time, since the
// serial service reopens its lines on the host's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"
#include "platform/int14/line_fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kKeysNotSent = "*** The line is down: typed keys are not sent";

TEST(VexalLine, ALostTcpLineIsSaidOnceAndItsReturnToo) {
  TempDir dir;
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  int14::LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  ScreenSession screen;
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, listener.Spec())));
  int peer = listener.Accept(DefaultTimeout().count());
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(screen.WaitForText(kHitEsc));
  ASSERT_TRUE(int14::WriteAll(peer, "first\rkept line\r"));
  ASSERT_TRUE(screen.WaitForText("kept line"));

  // The serial server goes away altogether: the peer ends, nothing listens.
  const std::uint16_t port = listener.port;
  const std::string spec = listener.Spec();
  close(peer);
  close(listener.fd);
  listener.fd = -1;
  ASSERT_TRUE(screen.WaitForText("*** Line lost on port 1 (" + spec + "): "));
  screen.Type("abc");
  ASSERT_TRUE(screen.WaitForText(kKeysNotSent));

  int14::LoopbackListener again(port);
  ASSERT_GE(again.fd, 0);
  peer = again.Accept(DefaultTimeout().count());
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(screen.WaitForText("*** Line back on port 1 (" + spec + ")"));
  EXPECT_EQ(screen.Count("*** Line lost"), 1) << screen.Report();
  screen.Type("x\r");
  EXPECT_EQ(int14::ReadFromFd(peer, 2), "x\r");

  // The notices were for the screen only: the scroll-back drawn again after
  // command mode has the received lines and none of them.
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("t\r");
  ASSERT_TRUE(screen.WaitForText("kept line", At(1, 1)));
  EXPECT_FALSE(screen.Contains("*** Line")) << screen.Report();
  QuitFromCommandMode(screen);
  close(peer);
}

// A simulator whose options it refuses ends at once, each time it is
// started: that is said once, with its own words, and it is tried less and
// less often instead of twice a second.
TEST(VexalLine, ASimulatorThatCannotStartIsSaidOnce) {
  TempDir dir;
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  ScreenSession screen;
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, "sim:--bogus")));
  ASSERT_TRUE(screen.WaitForText("*** Line lost on port 1 (sim:--bogus): tncsim"));
  // Three seconds cover three restarts at the first pauses (0.5, 1 and 2 s).
  screen.WaitForText("never shown", Anywhere(), Millis(3500));
  EXPECT_EQ(screen.Count("*** Line lost"), 1) << screen.Report();
  EXPECT_EQ(screen.Count("unknown option"), 1) << screen.Report();
  QuitFromCommandMode(screen);
}

}  // namespace
}  // namespace e2e
