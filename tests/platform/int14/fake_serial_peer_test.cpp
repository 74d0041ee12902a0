#include "platform/int14/testing/fake_serial_peer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/testing/fake_clock.h"

namespace int14 {
namespace {

struct PeerOnClock {
  dos::FakeClock clock;
  FakeSerialPeer peer{[this] { return clock.MonotonicMs(); },
                      [this](std::uint64_t ms) { clock.Advance(ms); }};

  bool Ready(std::uint8_t port = 0) { return (peer.Call(kFnStatus, 0, port) & 0x0100) != 0; }
  // Takes whatever is receivable now.
  std::string Drain(std::uint8_t port = 0) {
    std::string got;
    while (Ready(port)) got.push_back(static_cast<char>(peer.Call(kFnRead, 0, port) & 0xFF));
    return got;
  }
};

TEST(FakeSerialPeer, AnswersTheCallsAsTheServiceDoes) {
  PeerOnClock f;
  f.peer.Serve(2);
  EXPECT_EQ(f.peer.Call(kFnProbe, 0, 0), kProbeAnswer);
  EXPECT_EQ(f.peer.Call(kFnProbe, 0, 1), 0);
  EXPECT_EQ(f.peer.Call(kFnProbe, 0, 2), kProbeAnswer);

  f.peer.Feed(0, std::string("\x00\x1a\xff", 3));
  EXPECT_EQ(f.peer.Call(kFnStatus, 0, 0), 0x2100);
  EXPECT_EQ(f.peer.Call(kFnRead, 0, 0), 0x2100);  // byte 00, more waiting
  EXPECT_EQ(f.peer.Call(kFnRead, 0, 0), 0x211A);
  EXPECT_EQ(f.peer.Call(kFnRead, 0, 0), 0x20FF);  // the last one: AH bit 0 clear
  EXPECT_EQ(f.peer.Call(kFnStatus, 0, 0), 0x2000);
  EXPECT_EQ(f.peer.Call(kFnStatus, 0, 1), 0);  // not served
}

TEST(FakeSerialPeer, TimedBytesArriveWhenTheClockGetsThereAndWaitsMoveTheClock) {
  PeerOnClock f;
  f.peer.FeedAt(3000, 0, "late");
  f.peer.FeedAt(1000, 0, "ab");
  f.peer.FeedAt(1000, 0, "c");
  EXPECT_EQ(f.Drain(), "");
  EXPECT_EQ(f.peer.Scheduled(0), 7u);

  f.peer.WaitInput(-1, 5000);  // stops at the first arrival, not at the time-out
  EXPECT_EQ(f.clock.MonotonicMs(), 1000u);
  EXPECT_EQ(f.Drain(), "abc");

  f.peer.WaitInput(-1, 500);  // nothing due within the wait: the whole wait passes
  EXPECT_EQ(f.clock.MonotonicMs(), 1500u);
  EXPECT_EQ(f.Drain(), "");

  f.clock.Advance(1500);
  f.peer.WaitInput(-1, 500);  // already receivable: no time passes
  EXPECT_EQ(f.clock.MonotonicMs(), 3000u);
  EXPECT_EQ(f.Drain(), "late");

  // Without a limit: on to the next byte, and back at once when none is due.
  f.peer.FeedAt(60000, 0, "z");
  f.peer.WaitInput(-1, -1);
  EXPECT_EQ(f.clock.MonotonicMs(), 60000u);
  EXPECT_EQ(f.Drain(), "z");
  f.peer.WaitInput(-1, -1);
  EXPECT_EQ(f.clock.MonotonicMs(), 60000u);
}

TEST(FakeSerialPeer, RecordsEveryCallWithItsTimeAndRepliesToWhatWasSent) {
  PeerOnClock f;
  f.peer.Reply(0, "\x03\r", "cmd:", 200);
  std::string echoed;
  f.peer.OnWrite([&echoed](FakeSerialPeer&, std::uint8_t, std::uint8_t b) {
    echoed.push_back(static_cast<char>(b));
  });

  f.peer.Call(kFnWrite, 0x03, 0);
  f.clock.Advance(100);
  f.peer.Call(kFnWrite, '\r', 0);
  f.peer.Call(kFnHold, 0, 0);
  f.peer.Call(kFnResume, 0, 0);
  f.peer.Call(kFnBreak, 0, 0);
  f.peer.Call(9, 0, 0);  // any higher code is a break too

  EXPECT_EQ(f.peer.Sent(0), "\x03\r");
  EXPECT_EQ(echoed, "\x03\r");
  const std::vector<PeerEvent> expected = {
      {PeerEventKind::kWrite, 0, 0x03, 0},  {PeerEventKind::kWrite, 0, '\r', 100},
      {PeerEventKind::kHold, 0, 0, 100},    {PeerEventKind::kResume, 0, 0, 100},
      {PeerEventKind::kBreak, 0, 0, 100},   {PeerEventKind::kBreak, 0, 0, 100},
  };
  EXPECT_EQ(f.peer.Events(), expected);

  EXPECT_EQ(f.Drain(), "");  // the answer comes 200 ms after the CR
  f.peer.WaitInput(-1, 1000);
  EXPECT_EQ(f.clock.MonotonicMs(), 300u);
  EXPECT_EQ(f.Drain(), "cmd:");

  // The rule fires again each time its text completes.
  f.peer.Call(kFnWrite, 0x03, 0);
  f.peer.Call(kFnWrite, '\r', 0);
  f.clock.Advance(200);
  EXPECT_EQ(f.Drain(), "cmd:");
}

}  // namespace
}  // namespace int14
