// The client end of the driver's socket: a driver that goes away is a
// service that has ended, not a line that comes back.
#include "platform/int14/unix_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/int14/int14.h"

namespace int14 {
namespace {

TEST(UnixClient, ADriverThatGoesAwayIsAServiceThatHasEnded) {
  char dir[] = "/tmp/vexal-unix-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/int14";
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  // The driver answers one probe and one look at the line, then ends.
  std::thread driver([server] {
    const int fd = accept(server, nullptr, nullptr);
    std::uint8_t request[kRequestSize];
    if (read(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
      const std::uint8_t answer[kAnswerSize] = {0x55, 0xAA};
      (void)!write(fd, answer, sizeof answer);
    }
    if (read(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request) &&
        request[3] == kRequestState) {
      std::uint8_t answer[kStateAnswerSize] = {1, 3, 0, 0, 0, 'l', 'i', 'n', 'e', 0, 'w', 'h', 'y'};
      (void)!write(fd, answer, sizeof answer);
    }
    close(fd);
  });

  UnixClient client(path);
  EXPECT_EQ(client.Call(kFnProbe, 0, 0), kProbeAnswer);
  const LineState seen = client.State(0);
  EXPECT_TRUE(seen.up);
  EXPECT_EQ(seen.losses, 3u);
  EXPECT_EQ(seen.endpoint, "line");
  EXPECT_EQ(seen.reason, "why");
  driver.join();
  close(server);
  unlink(path.c_str());
  EXPECT_EQ(client.Call(kFnStatus, 0, 0), 0);
  const LineState state = client.State(0);
  EXPECT_TRUE(state.serviceGone);
  EXPECT_FALSE(state.up);
  rmdir(dir);
}

}  // namespace
}  // namespace int14
