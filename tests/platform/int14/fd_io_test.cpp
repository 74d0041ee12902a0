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
#include <vector>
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

// n bytes from fd in reads of at most chunk, or what came before a pause of 5 s.
std::string ReadAll(int fd, std::size_t n, std::size_t chunk) {
  std::string got;
  std::vector<char> buffer(chunk);
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t r = read(fd, buffer.data(), buffer.size());
    if (r <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(r));
  }
  return got;
}

TEST(FdWriter, ShortWritesAreRetriedUntilEveryByteIsOut) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  std::string sent;
  for (int i = 0; i < (1 << 20); ++i) sent.push_back(static_cast<char>(i * 31 + i / 4096));
  std::string got;
  // Small reads: the writer meets a full buffer again and again.
  std::thread reader([&] { got = ReadAll(line.far, sent.size(), 3000); });
  FdWriter writer;
  writer.isSocket = true;
  const bool ok = writer.Write(line.near, reinterpret_cast<const std::uint8_t*>(sent.data()),
                               sent.size());
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(got == sent);
}

TEST(FdWriter, ALineThatTakesNothingIsOfferedNothingAndWaitedForUntilItReads) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  FdWriter writer;
  writer.isSocket = true;
  std::string flood(8 << 20, 'f');  // far more than the socket holds
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>(i % 251);
  const auto* data = reinterpret_cast<const std::uint8_t*>(flood.data());
  std::size_t taken = 0;
  for (;;) {
    const long w = writer.Offer(line.near, data + taken, flood.size() - taken);
    ASSERT_GE(w, 0);
    if (w == 0) break;
    taken += static_cast<std::size_t>(w);
  }
  ASSERT_LT(taken, flood.size());
  // The wait ends with its time-out while nothing is read, and once the far
  // end reads, at once; every byte offered arrives, in order.
  const std::uint64_t start = MonotonicNowMs();
  writer.WaitRoom(line.near, -1, 50);
  EXPECT_GE(MonotonicNowMs() - start, 40u);
  std::string got;
  std::thread reader([&] { got = ReadAll(line.far, flood.size(), 65536); });
  EXPECT_TRUE(writer.Write(line.near, data + taken, flood.size() - taken));
  reader.join();
  EXPECT_TRUE(got == flood);
}

TEST(FdWriter, APeerThatIsGoneIsAFailureAndNoSignal) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  close(line.far);
  line.far = -1;
  FdWriter writer;
  writer.isSocket = true;
  const std::uint8_t byte = 'x';
  EXPECT_FALSE(writer.Write(line.near, &byte, 1));
  EXPECT_EQ(writer.Offer(line.near, &byte, 1), -1);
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

TEST(FdWriter, KeepsOnlyALittleAheadOfALineThatSaysWhatItHoldsAndLooksOncePerOffer) {
  SocketLine line;
  ASSERT_GE(line.near, 0);
  const std::string block(1000, 'b');
  const auto* data = reinterpret_cast<const std::uint8_t*>(block.data());
  struct Offered {
    int held;   // what the line says it holds before the offer
    long took;  // what the offer takes of 1000 bytes
  };
  struct Case {
    const char* what;
    std::vector<Offered> offers;
  };
  const Case cases[] = {
      {"an empty line takes up to the high mark, then waits for the low one",
       {{0, kAheadHighBytes}, {kAheadHighBytes - 1, 0}, {kAheadLowBytes + 1, 0},
        {kAheadLowBytes, kAheadHighBytes - kAheadLowBytes}}},
      {"below the high mark: the rest up to it", {{100, kAheadHighBytes - 100}}},
      {"at or over the high mark: nothing", {{kAheadHighBytes, 0}, {500, 0}, {kAheadLowBytes + 1, 0}, {0, kAheadHighBytes}}},
      {"a line that cannot tell is not paced", {{-1, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FdWriter writer;
    writer.isSocket = true;
    writer.queued = &ScriptedQueue::Probe;
    for (const Offered& o : c.offers) {
      ScriptedQueue::held = o.held;
      ScriptedQueue::step = 0;
      ScriptedQueue::looks = 0;
      EXPECT_EQ(writer.Offer(line.near, data, block.size()), o.took) << "held " << o.held;
      EXPECT_EQ(ScriptedQueue::looks, 1);
    }
    char sink[4096];
    while (read(line.far, sink, sizeof sink) > 0) {
    }
  }
}

}  // namespace
}  // namespace int14
