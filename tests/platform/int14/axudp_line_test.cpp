// The AXUDP line on loopback sockets: a datagram from the peer is one KISS
// frame for the radio side, nothing else is heard, and each KISS data frame
// from the radio side goes to the peer as one datagram with its FCS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "ax25/axudp.h"
#include "ax25/kiss.h"
#include "platform/int14/endpoint.h"

namespace int14 {
namespace {

// A UDP socket on 127.0.0.1 at a port of the kernel's choosing.
struct Socket {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Socket() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Socket() { close(fd); }
  void SendTo(std::uint16_t to, const std::vector<std::uint8_t>& d) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next datagram within a second, or none.
  std::vector<std::uint8_t> Receive() const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return {};
    std::vector<std::uint8_t> d(2048);
    const ssize_t r = recv(fd, d.data(), d.size(), 0);
    d.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return d;
  }
};

std::uint16_t FreePort() { return Socket().port; }

std::vector<std::uint8_t> Frame(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<std::uint8_t>(seed + i * 3);
  return f;
}

std::vector<std::uint8_t> Datagram(const std::vector<std::uint8_t>& frame) {
  std::vector<std::uint8_t> d(frame.size() + ax25::kFcsBytes);
  ax25::AxudpEncode(frame.data(), frame.size(), d.data());
  return d;
}

// What Read gives, as the KISS data frames it holds, after a moment for
// the datagrams to arrive.
std::vector<std::vector<std::uint8_t>> ReadFrames(Endpoint& line) {
  pollfd p{line.Fd(), POLLIN, 0};
  poll(&p, 1, 200);
  std::array<std::uint8_t, 4096> buffer;
  const long n = line.Read(buffer.data(), buffer.size());
  EXPECT_GE(n, 0);
  ax25::KissDecoder decoder;
  std::vector<std::vector<std::uint8_t>> frames;
  for (long i = 0; i < n; ++i) {
    ax25::KissFrame k;
    if (decoder.Feed(buffer[static_cast<std::size_t>(i)], k)) {
      EXPECT_EQ(k.command, ax25::KissCommand::kData);
      frames.emplace_back(k.data, k.data + k.length);
    }
  }
  return frames;
}

class AxudpLineTest : public testing::Test {
 protected:
  void SetUp() override {
    localPort = FreePort();
    line = MakeAxudpLine("127.0.0.1", peer.port, localPort);
    ASSERT_TRUE(line->Open()) << line->OpenError();
  }
  Socket peer;
  Socket stranger;
  std::uint16_t localPort = 0;
  std::unique_ptr<Endpoint> line;
};

TEST_F(AxudpLineTest, HearsOnlyThePeersWellFormedDatagrams) {
  const auto good = Frame(40, 1);
  stranger.SendTo(localPort, Datagram(good));
  auto bad = Datagram(Frame(40, 2));
  bad[5] ^= 1;
  peer.SendTo(localPort, bad);
  peer.SendTo(localPort, {1, 2, 3});
  peer.SendTo(localPort, Datagram(Frame(ax25::kMaxFrameBytes + 1, 3)));
  peer.SendTo(localPort, Datagram(good));
  const auto frames = ReadFrames(*line);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], good);
}

TEST_F(AxudpLineTest, SendsEachKissDataFrameAsOneDatagramAndNoParameters) {
  const auto frame = Frame(ax25::kMaxFrameBytes, 9);
  std::array<std::uint8_t, ax25::KissEncodedSize(ax25::kMaxFrameBytes)> kiss;
  const std::uint8_t txDelay = 30;
  std::size_t n = ax25::KissEncode(0, ax25::KissCommand::kTxDelay, &txDelay, 1, kiss.data(),
                                   kiss.size());
  ASSERT_TRUE(line->Write(kiss.data(), n));
  n = ax25::KissEncode(0, ax25::KissCommand::kData, frame.data(), frame.size(), kiss.data(),
                       kiss.size());
  // Written in two pieces, as the TNC's output may come.
  ASSERT_TRUE(line->Write(kiss.data(), 7));
  ASSERT_TRUE(line->Write(kiss.data() + 7, n - 7));
  EXPECT_EQ(peer.Receive(), Datagram(frame));
  EXPECT_TRUE(peer.Receive().empty()) << "one datagram for the frame, none for TXDELAY";
}

// A flood from the peer is read a bounded batch at a time, so the TNC
// keeps answering the host; what the socket cannot hold is lost.
TEST_F(AxudpLineTest, AFloodIsReadInBoundedBatches) {
  for (int i = 0; i < 2000; ++i) {
    peer.SendTo(localPort, Datagram(Frame(ax25::kMinFrameBytes + static_cast<std::size_t>(i % 200),
                                          static_cast<std::uint8_t>(i))));
  }
  std::size_t total = 0;
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = ReadFrames(*line).size();
    EXPECT_LE(n, 32u);
    total += n;
    if (n == 0) break;
  }
  EXPECT_GT(total, 0u);
}

TEST(AxudpLine, ALocalPortInUseSaysSo) {
  Socket taken;
  auto line = MakeAxudpLine("127.0.0.1", FreePort(), taken.port);
  EXPECT_FALSE(line->Open());
  EXPECT_NE(line->OpenError().find("in use"), std::string_view::npos) << line->OpenError();
}

}  // namespace
}  // namespace int14
