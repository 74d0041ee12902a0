// Writes to a line that takes bytes slowly, or not at all; real time.
#include "platform/int14/fd_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

// A line that reports what it holds: the queue the probe reads goes down by
// one step per look, as a line carries its bytes.
struct ScriptedQueue {
  static inline int held = 0;
  static inline int step = 0;
  static inline int looks = 0;
  static int Probe(int) {
    ++looks;
    const int now = held;
    held = held > step ? held - step : 0;
    return now;
  }
};

TEST(FdWriter, KeepsOnlyALittleAheadOfALineThatSaysWhatItHolds) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  FdWriter writer;
  writer.isSocket = true;
  writer.queued = &ScriptedQueue::Probe;
  const std::uint8_t byte = 'x';
  struct Case {
    const char* what;
    int held;
    int step;
    int looks;  // probes until the write returns
  };
  const Case cases[] = {
      {"up to the high mark: no wait", kAheadHighBytes, 10, 1},
      {"over it: down to the low mark", kAheadHighBytes + 1, 20, 5},
      {"a line that cannot tell is not waited for", -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedQueue::held = c.held;
    ScriptedQueue::step = c.step;
    ScriptedQueue::looks = 0;
    EXPECT_TRUE(writer.Write(line.near, &byte, 1));
    EXPECT_EQ(ScriptedQueue::looks, c.looks);
  }
}

TEST(FdWriter, ALineThatCarriesNothingIsWaitedForOnceUntilItCatchesUp) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  FdWriter writer;
  writer.isSocket = true;
  writer.stallMs = 30;
  writer.queued = &ScriptedQueue::Probe;
  const std::uint8_t byte = 'x';
  ScriptedQueue::held = 1000;
  ScriptedQueue::step = 0;
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));  // the byte went out; the wait gave up
  ScriptedQueue::looks = 0;
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  EXPECT_EQ(ScriptedQueue::looks, 1);  // no second bound
  ScriptedQueue::held = kAheadLowBytes;
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  ScriptedQueue::held = kAheadHighBytes + 1;
  ScriptedQueue::step = kAheadHighBytes;
  ScriptedQueue::looks = 0;
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  EXPECT_EQ(ScriptedQueue::looks, 2);  // caught up: paced again
}

// A connected pair on the loopback interface, the near side non-blocking
// with TCP_NODELAY, as the TCP endpoint opens it.
struct TcpLine {
  int near = -1;
  int far = -1;
  TcpLine() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      near = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(near, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        far = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      }
      const int one = 1;
      setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    close(listener);
  }
  ~TcpLine() {
    close(near);
    close(far);
  }
  bool NoDelay() const {
    int on = 0;
    socklen_t length = sizeof on;
    getsockopt(near, IPPROTO_TCP, TCP_NODELAY, &on, &length);
    return on != 0;
  }
};

TEST(FdWriter, ASocketCoalescesWhileBackloggedAndSendsKeysAtOnceWhenCaughtUp) {
  TcpLine line;
  ASSERT_GE(line.far, 0);
  FdWriter writer;
  writer.isSocket = true;
  writer.coalesceWhenBacklogged = true;
  writer.queued = &ScriptedQueue::Probe;
  const std::uint8_t byte = 'x';

  ScriptedQueue::held = 0;
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  EXPECT_TRUE(line.NoDelay()) << "a quiet line sends each byte at once";

  ScriptedQueue::held = kAheadHighBytes + 1;
  ScriptedQueue::step = kAheadHighBytes;
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  EXPECT_FALSE(line.NoDelay()) << "a backlogged line coalesces";

  // Once the peer has acknowledged everything, the next byte goes at once.
  ScriptedQueue::held = 0;
  for (int i = 0; i < 200 && SocketQueuedBytes(line.near) != 0; ++i) poll(nullptr, 0, 5);
  EXPECT_TRUE(writer.Write(line.near, &byte, 1));
  EXPECT_TRUE(line.NoDelay());
  char received[4];
  EXPECT_EQ(read(line.far, received, sizeof received), 3);
}

}  // namespace
}  // namespace int14
