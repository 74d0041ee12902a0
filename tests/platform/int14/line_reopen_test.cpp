// A lost line comes back by itself: these run in real time, since the
// service retries the open on the host's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <memory>

#include "platform/int14/line_fixtures.h"
#include "platform/int14/resident_service.h"

namespace int14 {
namespace {

TEST(LineReopen, TcpLineReconnectsAfterThePeerDropsIt) {
  LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  ResidentService service(ParseComLines(listener.Spec().c_str()));
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, "one"));
  EXPECT_EQ(ReceiveFromService(service, 0, 3), "one");

  close(peer);  // the serial server restarts
  // Sends meet a closed connection: they are dropped, and must not raise SIGPIPE.
  for (int i = 0; i < 2000; ++i) service.Call(kFnWrite, 'x', 0);
  EXPECT_EQ(service.Call(kFnStatus, 0, 0) & 0x0100, 0);
  EXPECT_FALSE(service.LineOpen(0));
  EXPECT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);

  // The service connects again from within its waits.
  peer = -1;
  for (int i = 0; i < 30 && peer < 0; ++i) {
    service.WaitInput(-1, 100);
    peer = listener.Accept(0);
  }
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 30 && !service.LineOpen(0); ++i) service.WaitInput(-1, 100);
  ASSERT_TRUE(service.LineOpen(0));
  ASSERT_TRUE(WriteAll(peer, "two"));
  EXPECT_EQ(ReceiveFromService(service, 0, 3), "two");
  service.Call(kFnWrite, '!', 0);
  EXPECT_EQ(ReadFromFd(peer, 1), "!");
  close(peer);
}

TEST(LineReopen, TcpLineWaitsForAServerThatIsDown) {
  LoopbackListener first;
  ASSERT_GE(first.fd, 0);
  const std::uint16_t port = first.port;
  ResidentService service(ParseComLines(first.Spec().c_str()));
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  int peer = first.Accept();
  ASSERT_GE(peer, 0);
  close(peer);
  close(first.fd);  // the server is gone altogether
  first.fd = -1;
  EXPECT_EQ(ReceiveFromService(service, 0, 1), "");
  EXPECT_FALSE(service.LineOpen(0));
  for (int i = 0; i < 10; ++i) service.WaitInput(-1, 100);  // refused, again and again
  EXPECT_FALSE(service.LineOpen(0));

  // The server comes back on the same port.
  LoopbackListener second(port);
  ASSERT_GE(second.fd, 0);
  peer = -1;
  for (int i = 0; i < 30 && peer < 0; ++i) {
    service.WaitInput(-1, 100);
    peer = second.Accept(0);
  }
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WriteAll(peer, "back"));
  EXPECT_EQ(ReceiveFromService(service, 0, 4), "back");
  close(peer);
}

// The entry names a link to the device, as udev names an adapter; pulling
// the adapter and plugging in another is a new pty behind the same link.
TEST(LineReopen, DeviceLineReopensWhenTheDeviceComesBack) {
  char dir[] = "/tmp/int14-reopen-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/tnc";
  auto first = std::make_unique<PtyPair>();
  ASSERT_EQ(symlink(first->name.c_str(), link.c_str()), 0);
  ResidentService service(ParseComLines((link + "@9600").c_str()));
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  ASSERT_TRUE(WriteAll(first->master, "before"));
  EXPECT_EQ(ReceiveFromService(service, 0, 6), "before");

  first.reset();  // pulled
  unlink(link.c_str());
  for (int i = 0; i < 10 && service.LineOpen(0); ++i) service.WaitInput(-1, 100);
  EXPECT_FALSE(service.LineOpen(0));
  for (int i = 0; i < 8; ++i) service.WaitInput(-1, 100);  // nothing there to open yet
  EXPECT_FALSE(service.LineOpen(0));

  PtyPair second;  // plugged in again
  ASSERT_EQ(symlink(second.name.c_str(), link.c_str()), 0);
  for (int i = 0; i < 30 && !service.LineOpen(0); ++i) service.WaitInput(-1, 100);
  ASSERT_TRUE(service.LineOpen(0));
  ASSERT_TRUE(WriteAll(second.master, "after"));
  EXPECT_EQ(ReceiveFromService(service, 0, 5), "after");
  service.Call(kFnWrite, '!', 0);
  EXPECT_EQ(ReadFromFd(second.master, 1), "!");

  unlink(link.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace int14
