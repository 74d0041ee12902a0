// Writes to a line that takes bytes slowly, or not at all; real time.
#include "platform/int14/fd_io.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace int14 {
namespace {

struct SocketLine {
  int near = -1;
  int far = -1;
  SocketLine() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      near = fds[0];
      far = fds[1];
    }
  }
  ~SocketLine() {
    close(near);
    close(far);
  }
};

TEST(FdWriter, ShortWritesAreRetriedUntilEveryByteIsOut) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  std::string sent;
  for (int i = 0; i < (1 << 20); ++i) sent.push_back(static_cast<char>(i * 31 + i / 4096));
  std::string got;
  std::thread reader([&] {
    char buffer[3000];  // small reads: the writer meets a full buffer again and again
    while (got.size() < sent.size()) {
      pollfd p{line.far, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      const ssize_t r = read(line.far, buffer, sizeof buffer);
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
  });
  FdWriter writer{.isSocket = true};
  const bool ok = writer.Write(line.near, reinterpret_cast<const std::uint8_t*>(sent.data()),
                               sent.size());
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(got == sent);
}

TEST(FdWriter, ALineThatTakesNothingCostsOneBoundThenFailsAtOnceUntilItMovesAgain) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  FdWriter writer{.isSocket = true, .stallMs = 100};
  const std::string flood(8 << 20, 'f');  // far more than the socket holds
  EXPECT_FALSE(writer.Write(line.near, reinterpret_cast<const std::uint8_t*>(flood.data()),
                            flood.size()));
  EXPECT_TRUE(writer.stalled);
  const std::uint8_t byte = 'z';
  EXPECT_FALSE(writer.Write(line.near, &byte, 1));

  char buffer[65536];
  while (read(line.far, buffer, sizeof buffer) > 0) {
  }
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  EXPECT_FALSE(writer.stalled);
}

TEST(FdWriter, APeerThatIsGoneIsAFailureAndNoSignal) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  close(line.far);
  line.far = -1;
  FdWriter writer{.isSocket = true};
  const std::uint8_t byte = 'x';
  EXPECT_FALSE(writer.Write(line.near, &byte, 1));
  EXPECT_FALSE(writer.Write(-1, &byte, 1));
}

}  // namespace
}  // namespace int14
