#include "yapp/yapp_link.h"

#include <gtest/gtest.h>

#include <string>

#include "yapp/yapp_fakes.h"

namespace yapp {
namespace {

using yapp_test::Bytes;

class YappLinkTest : public ::testing::Test {
 protected:
  yapp_test::YappFakes f;
  YappLink link{f.serial, f.waits, f.console, [this] { f.Idle(); }};
};

struct ReadCase {
  const char* what;
  std::string bytes;
  YappEvent event;
  std::string body;  // checked for packets with a body
};

TEST_F(YappLinkTest, ReadsEachPacketAndConsumesOnlyItsBytes) {
  const std::string full(256, 'x');
  const ReadCase cases[] = {
      {"RR", Bytes({6, 1}), YappEvent::RR, ""},
      {"RF", Bytes({6, 2}), YappEvent::RF, ""},
      {"AF", Bytes({6, 3}), YappEvent::AF, ""},
      {"AT", Bytes({6, 4}), YappEvent::AT, ""},
      {"CA", Bytes({6, 5}), YappEvent::CA, ""},
      {"unknown ack", Bytes({6, 9}), YappEvent::None, ""},
      {"SI", Bytes({5, 1}), YappEvent::SI, ""},
      {"ENQ 2", Bytes({5, 2}), YappEvent::EnqTwo, ""},
      {"ENQ other", Bytes({5, 7}), YappEvent::EnqOther, ""},
      {"EF", Bytes({3, 1}), YappEvent::EF, ""},
      {"bad EF", Bytes({3, 2}), YappEvent::None, ""},
      {"ET", Bytes({4, 1}), YappEvent::ET, ""},
      {"bad ET", Bytes({4, 0}), YappEvent::None, ""},
      {"HD", Bytes({1, 5}) + std::string("A\0" "3\0B", 5), YappEvent::HD, std::string("A\0" "3\0B", 5)},
      {"empty HD", Bytes({1, 0}), YappEvent::HD, ""},
      {"DT 0 is 256", Bytes({2, 0}) + full, YappEvent::DT, full},
      {"DT 3", Bytes({2, 3}) + "abc", YappEvent::DT, "abc"},
      {"NR", Bytes({0x15, 2}) + "no", YappEvent::NR, "no"},
      {"empty CN", Bytes({0x18, 0}), YappEvent::CN, ""},
      {"TX", Bytes({0x10, 2}) + "hi", YappEvent::TX, "hi"},
      {"stray byte", "A", YappEvent::None, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.Feed(0, c.bytes + "Z");
    link.ReadPacket(kGapSeconds);
    EXPECT_EQ(link.CurrentEvent, c.event);
    EXPECT_EQ(link.Body(), c.body);
    // Only the trailing Z is left for the next read.
    EXPECT_EQ(f.peer.Receivable(0), 1u);
    link.ReadPacket(kGapSeconds);
    EXPECT_EQ(link.CurrentEvent, YappEvent::None);
  }
}

TEST_F(YappLinkTest, GapLimitIsTwentySecondsOnlyWhileSendingSI) {
  const struct {
    YappState state;
    std::uint64_t limitMs;
  } cases[] = {
      {YappState::SendInit, 20000},   {YappState::SendInitRetry, 20000},
      {YappState::SendHeader, 120000}, {YappState::RcvWait, 120000},
      {YappState::RcvData, 120000},    {YappState::WaitAbtAck, 120000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StateName(c.state));
    const std::uint64_t start = f.Now();
    link.ReadPacket(ByteGapSeconds(c.state));
    EXPECT_EQ(link.CurrentEvent, YappEvent::Timeout);
    const std::uint64_t took = f.Now() - start;
    EXPECT_GT(took, c.limitMs - 1000);
    EXPECT_LE(took, c.limitMs + yapp_test::kIdleMs);
  }
}

TEST_F(YappLinkTest, LimitIsOnTheGapBetweenBytesNotOnThePacket) {
  const std::uint64_t t = f.Now();
  // Four bytes 100 s apart make one packet.
  f.peer.FeedAt(t + 100000, 0, Bytes({0x10}));
  f.peer.FeedAt(t + 200000, 0, Bytes({2}));
  f.peer.FeedAt(t + 300000, 0, "h");
  f.peer.FeedAt(t + 400000, 0, "i");
  link.ReadPacket(kGapSeconds);
  EXPECT_EQ(link.CurrentEvent, YappEvent::TX);
  EXPECT_EQ(link.Body(), "hi");

  // A gap longer than the limit inside a body ends the read as a time-out,
  // never as the packet's own event.
  f.peer.Feed(0, Bytes({2, 3}) + "a");
  f.peer.FeedAt(f.Now() + 125000, 0, "bc");
  link.ReadPacket(kGapSeconds);
  EXPECT_EQ(link.CurrentEvent, YappEvent::Timeout);
}

TEST_F(YappLinkTest, EscStopsTheReadAndOtherKeysAreDropped) {
  f.device.Type("x", f.Now() + 1000);
  f.peer.FeedAt(f.Now() + 3000, 0, Bytes({6, 1}));
  link.ReadPacket(kGapSeconds);
  EXPECT_EQ(link.CurrentEvent, YappEvent::RR);
  EXPECT_EQ(f.device.Pending(), 0u);

  f.device.Type("\x1b", f.Now() + 1000);
  f.peer.FeedAt(f.Now() + 60000, 0, Bytes({6, 1}));
  link.ReadPacket(kGapSeconds);
  EXPECT_EQ(link.CurrentEvent, YappEvent::None);
  EXPECT_LT(f.Now(), 60000u);
  EXPECT_EQ(f.peer.Scheduled(0) + f.peer.Receivable(0), 2u);
}

TEST_F(YappLinkTest, SendPacketWritesEveryByteAsGiven) {
  link.YappPort = 2;
  f.peer.Serve(2);
  link.SendPacket(kPacketCN);
  const std::uint8_t data[] = {2, 0, 0xFF, 0x00};
  link.SendPacket(data, sizeof data);
  EXPECT_EQ(f.peer.Sent(2), Bytes({0x18, 0, 2, 0, 0xFF, 0}));
  EXPECT_EQ(f.peer.Sent(0), "");
}

}  // namespace
}  // namespace yapp
