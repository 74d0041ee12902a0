#include "ax25/agw.h"
#include "ax25/agw_client.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ax25 {
namespace {

struct Read {
  std::vector<std::string> frames;  // "kind from>to:data"
  bool failed = false;
};

// Feeds the stream in pieces of the given size.
Read ReadAll(const std::vector<std::uint8_t>& stream, std::size_t piece) {
  AgwReader reader;
  Read r;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = std::min(piece, stream.size() - at);
    std::size_t used = 0;
    while (used < n) {
      AgwFrame f;
      bool ready = false;
      const std::size_t k = reader.Feed(stream.data() + at + used, n - used, f, ready);
      if (ready) {
        r.frames.push_back(std::string(1, f.header.kind) + ' ' +
                           std::string(f.header.callFrom.View()) + '>' +
                           std::string(f.header.callTo.View()) + ':' +
                           std::string(reinterpret_cast<const char*>(f.data), f.header.dataLength));
      }
      if (k == 0) break;
      used += k;
    }
    if (reader.Failed()) {
      r.failed = true;
      break;
    }
    at += n;
  }
  return r;
}

void Append(std::vector<std::uint8_t>& stream, char kind, const char* from, const char* to,
            const std::string& data) {
  std::array<std::uint8_t, kAgwHeaderBytes + 64> out{};
  const std::size_t n = AgwEncode(0, kind, 0xF0, from, to,
                                  reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                  out.data(), out.size());
  ASSERT_GT(n, 0u);
  stream.insert(stream.end(), out.begin(), out.begin() + n);
}

TEST(AgwReader, FramesInAnyPieces) {
  std::vector<std::uint8_t> stream;
  Append(stream, 'X', "N0CALL", "", "");
  Append(stream, 'D', "W1AW-1", "N0CALL", "hello\r");
  Append(stream, 'C', "W1AW-1", "N0CALL", "*** CONNECTED With Station W1AW-1\r");
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{36}, stream.size()}) {
    const Read r = ReadAll(stream, piece);
    ASSERT_EQ(r.frames.size(), 3u) << piece;
    EXPECT_EQ(r.frames[0], "X N0CALL>:");
    EXPECT_EQ(r.frames[1], "D W1AW-1>N0CALL:hello\r");
    EXPECT_FALSE(r.failed);
  }
}

TEST(AgwReader, HeaderLayoutAndHugeLengthRefused) {
  std::vector<std::uint8_t> stream;
  Append(stream, 'M', "N0CALL-12", "CQ", "x");
  EXPECT_EQ(stream.size(), kAgwHeaderBytes + 1);
  EXPECT_EQ(stream[4], 'M');
  EXPECT_EQ(stream[6], 0xF0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stream[8])), "N0CALL-12");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stream[18])), "CQ");
  EXPECT_EQ(stream[28], 1);

  // A call field without any zero byte is taken as ten characters.
  std::vector<std::uint8_t> full = stream;
  std::fill(full.begin() + 8, full.begin() + 18, 'A');
  EXPECT_EQ(ReadAll(full, 64).frames.at(0), "M AAAAAAAAAA>CQ:x");

  std::vector<std::uint8_t> huge = stream;
  huge[28] = 0xFF;
  huge[31] = 0x7F;
  const Read r = ReadAll(huge, 64);
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(r.frames.empty());
  std::array<std::uint8_t, 8> small{};
  EXPECT_EQ(AgwEncode(0, 'D', 0, "A", "B", nullptr, 0, small.data(), small.size()), 0u);
}

// What the client wrote to the program since the last look: its kinds in order.
std::string TakeKinds(AgwClient& client) {
  std::vector<std::uint8_t> line(AgwClient::kLineOutBytes);
  line.resize(client.TakeLineOutput(line.data(), line.size()));
  std::string kinds;
  for (const std::string& f : ReadAll(line, line.size()).frames) kinds += f[0];
  return kinds;
}

void Answer(AgwClient& client, char kind, const std::string& data, Micros now) {
  std::vector<std::uint8_t> stream;
  Append(stream, kind, "W1AW", "N0CALL", data);
  EXPECT_EQ(client.FromLine(stream.data(), stream.size(), now), stream.size());
}

std::string Count(std::uint32_t n) {
  return std::string{static_cast<char>(n), 0, 0, 0};
}

// The program counts the frames sent and not yet acknowledged with those
// that wait: the client keeps two windows there, so that the burst after an
// acknowledgement is a full one, and tops it up as the count falls.
TEST(AgwClient, KeepsTwoWindowsWithTheProgram) {
  Address local, peer;
  ASSERT_TRUE(ParseAddress("N0CALL", local));
  ASSERT_TRUE(ParseAddress("W1AW", peer));
  AgwClient client(local);
  client.SetPacLen(100);
  client.SetWindow(8);
  EXPECT_EQ(client.FramesAhead(), 16u);
  client.Start();
  client.Connect(peer, Path{});
  TakeKinds(client);
  Micros now = kMicrosPerSecond;
  Answer(client, kAgwConnect, "*** CONNECTED With Station W1AW\r", now);
  const std::string data(40 * 100, 'x');
  EXPECT_EQ(client.Send(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), data.size());
  client.Tick(now);
  EXPECT_EQ(TakeKinds(client), std::string(16, 'D') + "Y");
  EXPECT_EQ(client.Held(), data.size());

  // A window acknowledged: eight more go, and the count is asked again later.
  Answer(client, kAgwOutstanding, Count(8), now);
  EXPECT_EQ(TakeKinds(client), std::string(8, 'D'));
  client.Tick(now + AgwClient::kOutstandingPoll - 1);
  EXPECT_EQ(TakeKinds(client), "");
  now += AgwClient::kOutstandingPoll;
  client.Tick(now);
  EXPECT_EQ(TakeKinds(client), "Y");
  Answer(client, kAgwOutstanding, Count(16), now);
  EXPECT_EQ(TakeKinds(client), "");  // two windows held: nothing more yet
  Answer(client, kAgwOutstanding, Count(0), now);
  EXPECT_EQ(TakeKinds(client), std::string(16, 'D'));
  EXPECT_EQ(client.Unsent(), 0u);

  // A short frame waits while the program holds a window, for the rest of
  // its data; without more, it goes once the program holds less.
  const std::string part(50, 'y');
  Answer(client, kAgwOutstanding, Count(8), now);
  client.Send(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  client.Tick(now);
  EXPECT_EQ(TakeKinds(client), "");
  client.Send(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  client.Tick(now);
  EXPECT_EQ(TakeKinds(client), "D");
  client.Send(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  client.Tick(now);
  EXPECT_EQ(TakeKinds(client), "");
  Answer(client, kAgwOutstanding, Count(7), now);
  EXPECT_EQ(TakeKinds(client), "D");

  for (auto [asked, ahead] : {std::pair<std::uint32_t, std::uint32_t>{0, 2}, {1, 2}, {127, 254}, {500, 254}}) {
    client.SetWindow(asked);
    EXPECT_EQ(client.FramesAhead(), ahead) << asked;
  }
}

}  // namespace
}  // namespace ax25
