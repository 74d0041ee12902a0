#include "ax25/data_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ax25/test_calls.h"
#include "ax25/xid.h"

namespace ax25 {
namespace {

// A frame as the tests write it: "RR r P nr=2", "I c ns=0 nr=0".
std::string Show(const Frame& f) {
  std::string s = FrameTypeName(f.type);
  s += f.command ? " c" : " r";
  if (f.pollFinal) s += f.command ? " P" : " F";
  if (f.type == FrameType::kI) s += " ns=" + std::to_string(f.ns);
  if (f.type == FrameType::kI || IsSupervisory(f.type)) {
    s += " nr=" + std::to_string(f.nr);
  }
  return s;
}

struct Fixture {
  DataLink link{Call("N0CALL")};
  Address remote = Call("W1AW-1");
  Micros now = 0;

  Fixture() {
    LinkParams p;
    p.retries = 3;
    p.frack = 2 * kMicrosPerSecond;
    p.bitRate = 0;  // timers without airtime, unless a test sets it
    link.SetParams(p);
  }

  std::vector<std::string> Out() {
    std::vector<std::string> frames;
    Frame f;
    while (link.NextFrame(f)) frames.push_back(Show(f));
    return frames;
  }
  std::vector<LinkEventKind> Events() {
    std::vector<LinkEventKind> events;
    LinkEvent e;
    while (link.NextEvent(e)) events.push_back(e.kind);
    return events;
  }
  Frame From(FrameType type, bool command, bool pf, std::uint8_t ns = 0, std::uint8_t nr = 0) {
    Frame f;
    f.destination = link.Local();
    f.source = remote;
    f.type = type;
    f.command = command;
    f.pollFinal = pf;
    f.ns = ns;
    f.nr = nr;
    if (type == FrameType::kI) {
      f.info[0] = 'x';
      f.infoLength = 1;
    }
    return f;
  }
  void In(const Frame& f) { link.Receive(f, now); }
  void Advance(Micros by) {
    now += by;
    link.Tick(now);
  }
  void SendText(const std::string& s) {
    link.Send(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), now);
  }
  std::string Received() {
    std::string s(DataLink::kReceiveBytes, '\0');
    s.resize(link.ReadReceived(reinterpret_cast<std::uint8_t*>(s.data()), s.size()));
    return s;
  }

  void ToState(LinkState state) {
    if (state == LinkState::kDisconnected) return;
    link.Connect(remote, Path{}, now);
    Out();
    if (state == LinkState::kAwaitingConnection) return;
    now += 100 * kMicrosPerMs;
    In(From(FrameType::kUa, false, true));
    Events();
    if (state == LinkState::kConnected) return;
    if (state == LinkState::kTimerRecovery) {
      SendText("a");
      Out();
      Advance(10 * kMicrosPerSecond);
      Out();
      return;
    }
    link.Disconnect(now);
    Out();
  }
};

constexpr auto kDis = LinkState::kDisconnected;
constexpr auto kAwc = LinkState::kAwaitingConnection;
constexpr auto kCon = LinkState::kConnected;
constexpr auto kTr = LinkState::kTimerRecovery;
constexpr auto kAwr = LinkState::kAwaitingRelease;

// Each state's answer to each kind of frame from the peer.
TEST(DataLink, EveryStateAnswersEveryFrame) {
  struct Case {
    LinkState state;
    FrameType type;
    bool command;
    bool pf;
    std::uint8_t nr;
    std::vector<std::string> answer;
    LinkState after;
    std::optional<LinkEventKind> event;
  };
  const Case cases[] = {
      {kDis, FrameType::kSabm, true, true, 0, {"UA r F"}, kCon, LinkEventKind::kIncomingConnect},
      {kDis, FrameType::kSabme, true, true, 0, {"UA r F"}, kCon, LinkEventKind::kIncomingConnect},
      {kDis, FrameType::kDisc, true, true, 0, {"DM r F"}, kDis, {}},
      {kDis, FrameType::kI, true, false, 0, {"DM r"}, kDis, {}},
      {kDis, FrameType::kRr, true, true, 0, {"DM r F"}, kDis, {}},
      {kDis, FrameType::kUa, false, true, 0, {}, kDis, {}},
      {kDis, FrameType::kDm, false, true, 0, {}, kDis, {}},
      {kDis, FrameType::kUi, true, false, 0, {}, kDis, {}},

      {kAwc, FrameType::kUa, false, true, 0, {}, kCon, LinkEventKind::kConnected},
      {kAwc, FrameType::kUa, false, false, 0, {}, kAwc, {}},
      {kAwc, FrameType::kDm, false, true, 0, {}, kDis, LinkEventKind::kBusy},
      {kAwc, FrameType::kSabm, true, true, 0, {"UA r F"}, kCon, LinkEventKind::kConnected},
      {kAwc, FrameType::kDisc, true, true, 0, {"DM r F"}, kAwc, {}},
      {kAwc, FrameType::kI, true, false, 0, {}, kAwc, {}},
      {kAwc, FrameType::kRr, false, true, 0, {}, kAwc, {}},

      {kCon, FrameType::kI, true, true, 0, {"RR r F nr=1"}, kCon, {}},
      {kCon, FrameType::kRr, true, true, 0, {"RR r F nr=0"}, kCon, {}},
      {kCon, FrameType::kRr, false, false, 0, {}, kCon, {}},
      {kCon, FrameType::kRnr, false, false, 0, {}, kCon, {}},
      {kCon, FrameType::kRej, false, false, 0, {}, kCon, {}},
      {kCon, FrameType::kRr, false, false, 3, {"SABM c P"}, kAwc, LinkEventKind::kLinkReset},  // N(R) never sent
      {kCon, FrameType::kSrej, false, false, 0, {}, kCon, {}},
      {kCon, FrameType::kXid, true, true, 0, {"XID r F"}, kCon, {}},
      {kCon, FrameType::kDisc, true, true, 0, {"UA r F"}, kDis, LinkEventKind::kDisconnected},
      {kCon, FrameType::kDm, false, true, 0, {}, kDis, LinkEventKind::kDisconnected},
      {kCon, FrameType::kSabm, true, true, 0, {"UA r F"}, kCon, {}},
      {kCon, FrameType::kFrmr, false, false, 0, {"SABM c P"}, kAwc, LinkEventKind::kLinkReset},
      {kCon, FrameType::kUa, false, true, 0, {}, kCon, {}},
      {kCon, FrameType::kUi, true, false, 0, {}, kCon, {}},

      // In timer recovery the frame "a" (N(S) 0) waits for acknowledgement.
      {kTr, FrameType::kRr, false, true, 1, {}, kCon, {}},
      {kTr, FrameType::kRr, false, true, 0, {"I c ns=0 nr=0"}, kCon, {}},
      {kTr, FrameType::kRr, false, false, 0, {}, kTr, {}},
      {kTr, FrameType::kRr, false, false, 1, {}, kCon, {}},  // all acknowledged: nothing to recover
      {kTr, FrameType::kI, true, false, 1, {}, kCon, {}},
      {kTr, FrameType::kRnr, false, true, 1, {}, kCon, {}},
      {kTr, FrameType::kRr, true, true, 0, {"RR r F nr=0"}, kTr, {}},
      {kTr, FrameType::kI, true, true, 0, {"RR r F nr=1"}, kTr, {}},
      {kTr, FrameType::kDisc, true, true, 0, {"UA r F"}, kDis, LinkEventKind::kDisconnected},
      {kTr, FrameType::kDm, false, false, 0, {}, kDis, LinkEventKind::kDisconnected},
      {kTr, FrameType::kSabm, true, true, 0, {"UA r F"}, kCon, {}},
      {kTr, FrameType::kRr, false, true, 3, {"SABM c P"}, kAwc, LinkEventKind::kLinkReset},
      {kTr, FrameType::kSrej, false, true, 0, {"I c ns=0 nr=0"}, kCon, {}},
      {kAwc, FrameType::kFrmr, false, false, 0, {}, kAwc, {}},  // a modulo-8 call: no fall-back

      {kAwr, FrameType::kUa, false, true, 0, {}, kDis, LinkEventKind::kDisconnected},
      {kAwr, FrameType::kDm, false, true, 0, {}, kDis, LinkEventKind::kDisconnected},
      {kAwr, FrameType::kUa, false, false, 0, {}, kAwr, {}},
      {kAwr, FrameType::kDisc, true, true, 0, {"UA r F"}, kDis, LinkEventKind::kDisconnected},
      {kAwr, FrameType::kSabm, true, true, 0, {"DM r F"}, kAwr, {}},
      {kAwr, FrameType::kI, true, true, 0, {"DM r F"}, kAwr, {}},
      {kAwr, FrameType::kRr, false, false, 0, {}, kAwr, {}},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.ToState(c.state);
    ASSERT_EQ(fx.link.State(), c.state);
    const std::string what = "state " + std::to_string(static_cast<int>(c.state)) + " gets " +
                             Show(fx.From(c.type, c.command, c.pf, 0, c.nr));
    fx.In(fx.From(c.type, c.command, c.pf, 0, c.nr));
    EXPECT_EQ(fx.Out(), c.answer) << what;
    EXPECT_EQ(fx.link.State(), c.after) << what;
    const std::vector<LinkEventKind> events = fx.Events();
    if (c.event) {
      EXPECT_EQ(events, std::vector<LinkEventKind>{*c.event}) << what;
    } else {
      EXPECT_TRUE(events.empty()) << what;
    }
  }
}

TEST(DataLink, ConnectRetriesWithBackOffThenGivesUp) {
  Fixture fx;
  fx.link.Connect(fx.remote, Path{}, 0);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});
  // T1 starts at FRACK for a direct link and grows by half of it with each
  // retry.
  fx.Advance(2 * kMicrosPerSecond - 1);
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(1);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});
  fx.Advance(3 * kMicrosPerSecond - 1);
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(1);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + 4 * kMicrosPerSecond);
  fx.Advance(4 * kMicrosPerSecond);
  EXPECT_TRUE(fx.Out().empty());  // three tries were all N2 allows
  EXPECT_EQ(fx.link.State(), kDis);
  EXPECT_EQ(fx.Events(), std::vector<LinkEventKind>{LinkEventKind::kRetryExceeded});
  EXPECT_EQ(fx.link.NextDeadline(), kNever);
}

TEST(DataLink, DigipeatedConnectUsesThePathAndLongerT1) {
  Fixture fx;
  Path via;
  via.digis[0].address = Call("RELAY");
  via.count = 1;
  fx.link.Connect(fx.remote, via, 0);
  Frame f;
  ASSERT_TRUE(fx.link.NextFrame(f));
  EXPECT_EQ(f.path.count, 1);
  EXPECT_FALSE(f.path.digis[0].repeated);
  EXPECT_EQ(fx.link.NextDeadline(), 6 * kMicrosPerSecond);  // FRACK times three hops
}

TEST(DataLink, LinkThatStopsAnsweringEndsAfterN2Polls) {
  Fixture fx;
  fx.ToState(kCon);
  fx.SendText("hello");
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
  std::vector<std::string> sent;
  for (int i = 0; i < 10 && fx.link.State() != kDis; ++i) {
    fx.Advance(fx.link.NextDeadline() - fx.now);
    for (const std::string& s : fx.Out()) sent.push_back(s);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"RR c P nr=0", "RR c P nr=0", "RR c P nr=0", "DM r"}));
  EXPECT_EQ(fx.Events(), std::vector<LinkEventKind>{LinkEventKind::kRetryExceeded});
}

TEST(DataLink, RoundTripSetsT1) {
  Fixture fx;
  fx.ToState(kCon);  // the UA came after 100 ms
  EXPECT_EQ(fx.link.Srt(), 100 * kMicrosPerMs);
  fx.SendText("x");
  fx.Out();
  fx.now += 500 * kMicrosPerMs;
  fx.In(fx.From(FrameType::kRr, false, false, 0, 1));
  EXPECT_EQ(fx.link.Srt(), (7 * 100 + 500) * kMicrosPerMs / 8);
  fx.SendText("y");
  fx.Out();
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + 2 * fx.link.Srt());

  // On the air T1 is a second at least (the peer's turn-round), and the
  // airtime of the peer's longest frame more.
  Fixture air;
  LinkParams p = air.link.Params();
  p.bitRate = 9600;
  air.link.SetParams(p);
  air.ToState(kCon);
  Frame full = air.From(FrameType::kI, true, true, 0, 0);
  full.infoLength = 256;
  air.In(full);
  air.Out();
  air.SendText("x");
  air.Out();
  EXPECT_LT(2 * air.link.Srt(), DataLink::kMinT1OnAir);
  EXPECT_GE(air.link.NextDeadline(), air.now + DataLink::kMinT1OnAir + air.link.Airtime(256 + 18));

  // The round trip counts from the end of our frame to the peer's answer,
  // less the time the channel carried it (T1 adds its airtime): here the
  // peer's turn-round of 300 ms, not its long frame's 1.8 s at 1200 bit/s.
  Fixture slow;
  p.bitRate = 1200;
  slow.link.SetParams(p);
  slow.ToState(kCon);
  slow.Advance(kMicrosPerSecond);  // the SABM long off the air
  const Micros before = slow.link.Srt();
  slow.SendText("x");
  slow.Out();
  const Micros ours = slow.link.Airtime(18 + 1);
  Frame answer = slow.From(FrameType::kI, true, false, 0, 1);
  answer.infoLength = 256;
  slow.now += ours + 300 * kMicrosPerMs + slow.link.Airtime(256 + 18);
  slow.link.ChannelHeard(256 + 18, slow.now);
  slow.In(answer);
  EXPECT_EQ(slow.link.Srt(), (7 * before + 300 * kMicrosPerMs) / 8);
}

// The clock counts microseconds in 64 bits: a link whose round trip, T1 and
// T3 run across 2^32 us (71 minutes after the clock's start) times them as
// any other. A 32-bit count anywhere on the way would wrap there.
TEST(DataLink, TimersRunOnPast2To32Microseconds) {
  constexpr Micros k2To32 = Micros{1} << 32;
  for (const Micros start : {Micros{0}, k2To32 - 50 * kMicrosPerMs, k2To32 - 1, Micros{1} << 40}) {
    SCOPED_TRACE(start);
    Fixture fx;
    fx.now = start;
    fx.ToState(kCon);  // the UA came after 100 ms
    EXPECT_EQ(fx.link.Srt(), 100 * kMicrosPerMs);
    EXPECT_EQ(fx.link.NextDeadline(), fx.now + fx.link.Params().check);  // T3
    fx.SendText("x");
    EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
    EXPECT_EQ(fx.link.NextDeadline(), fx.now + 2 * fx.link.Srt());  // T1
    fx.Advance(2 * fx.link.Srt() - 1);
    EXPECT_TRUE(fx.Out().empty());
    fx.Advance(1);
    EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR c P nr=0"});
  }
}

// A burst that takes longer on the air than the connect's round trip: T1
// runs out before the answer, and the next burst waits twice as long.
// A lost frame leaves SRT as it was; the poll's own round trip corrects it,
// so a peer slower than the estimate lengthens T1.
TEST(DataLink, T1ThatRunsOutBeforeTheAnswerGrowsTheEstimate) {
  Fixture fx;
  fx.ToState(kCon);  // the UA came after 100 ms: T1 is 200 ms
  fx.SendText("x");
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
  fx.Advance(fx.link.NextDeadline() - fx.now);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR c P nr=0"});
  EXPECT_EQ(fx.link.Srt(), 100 * kMicrosPerMs);
  fx.now += 900 * kMicrosPerMs;  // the answer, 900 ms after the poll
  fx.In(fx.From(FrameType::kRr, false, true, 0, 1));
  EXPECT_EQ(fx.link.State(), kCon);
  EXPECT_EQ(fx.link.Srt(), 200 * kMicrosPerMs);
  fx.SendText("y");
  fx.Out();
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + 400 * kMicrosPerMs);

  // Unanswered polls: each waits half a T1 longer than the one before.
  std::vector<Micros> waits;
  for (int poll = 0; poll < 3; ++poll) {
    const Micros from = fx.now;
    fx.Advance(fx.link.NextDeadline() - fx.now);
    EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR c P nr=0"});
    waits.push_back(fx.now - from);
  }
  // (The first is the I frame's T1, the second the first poll's.)
  EXPECT_EQ(waits, (std::vector<Micros>{400 * kMicrosPerMs, 400 * kMicrosPerMs, 600 * kMicrosPerMs}));
}

// On the air, a peer whose data is answered slowly (a long round trip, its
// long frames) still answers a poll at once: once a poll's answer is timed,
// polls wait twice that (the channel's other traffic meanwhile not counted),
// doubling with each retry up to the data's T1; a peer that never answers
// is still polled N2 times.
TEST(DataLink, PollsWaitForTheTimedAnswerToAPoll) {
  Fixture fx;
  LinkParams p = fx.link.Params();
  p.bitRate = 1200;
  p.retries = 7;
  fx.link.SetParams(p);
  fx.link.Connect(fx.remote, Path{}, 0);
  fx.Out();
  fx.now = 3 * kMicrosPerSecond;  // a slow answer: SRT 3 s
  fx.In(fx.From(FrameType::kUa, false, true));
  fx.SendText("a");
  fx.Out();
  fx.Advance(fx.link.NextDeadline() - fx.now);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR c P nr=0"});
  // The answer after 1.5 s, 0.9 s of which another station had the channel.
  const Micros polled = fx.link.Airtime(17);  // the poll's own airtime: T1 counts from its end
  fx.now += polled + 600 * kMicrosPerMs + 900 * kMicrosPerMs;
  fx.link.ChannelHeard(131, fx.now);
  fx.now += fx.link.Airtime(18);
  fx.link.ChannelHeard(18, fx.now);
  fx.In(fx.From(FrameType::kRr, false, true, 0, 0));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
  // The frame sent again waits the data's T1; the polls after it less.
  const Micros base = std::max(2 * fx.link.Srt(), DataLink::kMinT1OnAir) + fx.link.Airtime(18);
  EXPECT_GT(base, 5 * kMicrosPerSecond);
  fx.Advance(fx.link.NextDeadline() - fx.now);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR c P nr=0"});
  std::vector<Micros> waits;
  while (fx.link.State() != kDis) {
    const Micros from = fx.now;
    fx.Advance(fx.link.NextDeadline() - fx.now);
    fx.Out();
    waits.push_back(fx.now - from);
  }
  const Micros quick = 2 * 600 * kMicrosPerMs + fx.link.Airtime(17);
  ASSERT_EQ(waits.size(), 7u);
  for (std::size_t rc = 0; rc < waits.size(); ++rc) {
    SCOPED_TRACE(rc);
    const Micros data = std::min<Micros>(base + base * static_cast<Micros>(rc) / 2, DataLink::kMaxT1);
    EXPECT_EQ(waits[rc], std::min(quick << rc, data) + polled);
  }
  EXPECT_EQ(waits[0], quick + polled);
  EXPECT_EQ(waits.back(), std::min<Micros>(base + base * 6 / 2, DataLink::kMaxT1) + polled);
}

// Our poll or its answer was lost, but the peer sends on and acknowledges
// all we sent: the recovery ends there, and the data queued meanwhile goes
// at once, not after another poll. Part of it acknowledged is not enough;
// the late answer changes nothing.
TEST(DataLink, TimerRecoveryEndsWhenThePeerAcknowledgesEverything) {
  Fixture fx;
  fx.ToState(kTr);  // "a" (N(S) 0) sent and polled for
  fx.SendText("b");
  EXPECT_TRUE(fx.Out().empty());  // no new frames while recovering
  fx.In(fx.From(FrameType::kI, true, false, 0, 0));
  EXPECT_EQ(fx.link.State(), kTr);
  fx.In(fx.From(FrameType::kI, true, false, 1, 1));
  EXPECT_EQ(fx.link.State(), kCon);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=1 nr=2"});
  EXPECT_EQ(fx.Received(), "xx");
  fx.In(fx.From(FrameType::kRr, false, true, 0, 1));  // the answer to the poll, late
  EXPECT_EQ(fx.link.State(), kCon);
  EXPECT_TRUE(fx.Out().empty());
  fx.In(fx.From(FrameType::kRr, false, false, 0, 2));
  EXPECT_EQ(fx.link.Outstanding(), 0u);
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + fx.link.Params().check);  // T3, no T1
}

// A peer that sends a whole window waits for the answer: it comes with the
// window's last frame, not T2 later; fewer frames wait out T2 as before.
TEST(DataLink, AWindowOfFramesIsAcknowledgedAtOnce) {
  Fixture fx;
  fx.ToState(kCon);
  const std::uint8_t window = fx.link.Params().window;
  for (std::uint8_t ns = 0; ns + 1 < window; ++ns) {
    fx.In(fx.From(FrameType::kI, true, false, ns, 0));
    EXPECT_TRUE(fx.Out().empty()) << "frame " << int{ns};
  }
  fx.In(fx.From(FrameType::kI, true, false, static_cast<std::uint8_t>(window - 1), 0));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=" + std::to_string(window)});
  fx.In(fx.From(FrameType::kI, true, false, window, 0));
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(fx.link.Params().respTime);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=" + std::to_string(window + 1)});
}

TEST(DataLink, SegmentsToPacLenWithinTheWindow) {
  Fixture fx;
  LinkParams p = fx.link.Params();
  p.pacLen = 10;
  p.window = 2;
  fx.link.SetParams(p);
  fx.ToState(kCon);
  fx.SendText(std::string(35, 'z'));
  Frame f;
  std::vector<std::size_t> lengths;
  while (fx.link.NextFrame(f)) lengths.push_back(f.infoLength);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{10, 10}));  // k frames, then wait
  EXPECT_EQ(fx.link.Outstanding(), 35u);
  fx.In(fx.From(FrameType::kRr, false, false, 0, 1));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=2 nr=0"});
  fx.In(fx.From(FrameType::kRr, false, false, 0, 3));
  ASSERT_TRUE(fx.link.NextFrame(f));
  EXPECT_EQ(f.infoLength, 5u);
  EXPECT_EQ(f.ns, 3);
}

TEST(DataLink, RejectRecoveryBothWays) {
  Fixture fx;
  fx.ToState(kCon);
  // Out of sequence: one REJ, then silence until the missing frame comes.
  fx.In(fx.From(FrameType::kI, true, false, 1, 0));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"REJ r nr=0"});
  fx.In(fx.From(FrameType::kI, true, false, 2, 0));
  EXPECT_TRUE(fx.Out().empty());
  fx.In(fx.From(FrameType::kI, true, false, 0, 0));
  fx.In(fx.From(FrameType::kI, true, false, 1, 0));
  EXPECT_TRUE(fx.Out().empty());  // acknowledged after T2, in one RR
  fx.Advance(fx.link.Params().respTime);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=2"});
  EXPECT_EQ(fx.Received(), "xx");

  // Our frames: a REJ sends again from its N(R).
  LinkParams p = fx.link.Params();
  p.pacLen = 1;
  fx.link.SetParams(p);
  fx.SendText("abc");
  EXPECT_EQ(fx.Out(), (std::vector<std::string>{"I c ns=0 nr=2", "I c ns=1 nr=2", "I c ns=2 nr=2"}));
  fx.In(fx.From(FrameType::kRej, false, false, 0, 1));
  EXPECT_EQ(fx.Out(), (std::vector<std::string>{"I c ns=1 nr=2", "I c ns=2 nr=2"}));
}

// An RR after our whole transmission that leaves its last frames
// unacknowledged: they were lost, and go again at once, once.
TEST(DataLink, LostTailGoesAgainWithoutWaitingForT1) {
  Fixture fx;
  LinkParams p = fx.link.Params();
  p.pacLen = 1;
  fx.link.SetParams(p);
  fx.ToState(kCon);
  fx.SendText("abcd");
  EXPECT_EQ(fx.Out().size(), 4u);
  fx.In(fx.From(FrameType::kRr, false, false, 0, 2));
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(100 * kMicrosPerMs);
  EXPECT_EQ(fx.Out(), (std::vector<std::string>{"I c ns=2 nr=0", "I c ns=3 nr=0"}));
  fx.In(fx.From(FrameType::kRr, false, false, 0, 2));
  fx.Advance(100 * kMicrosPerMs);
  EXPECT_TRUE(fx.Out().empty());  // the same answer again: T1 decides
  fx.In(fx.From(FrameType::kRr, false, false, 0, 4));
  EXPECT_EQ(fx.link.Outstanding(), 0u);

  // A peer that answers frame by frame: its next RR follows at once.
  fx.SendText("efgh");
  fx.Out();
  fx.In(fx.From(FrameType::kRr, false, false, 0, 5));
  fx.now += 10 * kMicrosPerMs;
  fx.In(fx.From(FrameType::kRr, false, false, 0, 6));
  fx.now += 10 * kMicrosPerMs;
  fx.In(fx.From(FrameType::kRr, false, false, 0, 7));
  fx.now += 10 * kMicrosPerMs;
  fx.In(fx.From(FrameType::kRr, false, false, 0, 0));
  fx.Advance(100 * kMicrosPerMs);
  EXPECT_TRUE(fx.Out().empty());
  EXPECT_EQ(fx.link.Outstanding(), 0u);
}

TEST(DataLink, BusyBothWays) {
  Fixture fx;
  fx.ToState(kCon);
  fx.In(fx.From(FrameType::kRnr, false, false, 0, 0));
  fx.SendText("held");
  EXPECT_TRUE(fx.Out().empty());  // the peer is busy: nothing goes
  EXPECT_TRUE(fx.link.PeerBusy());
  fx.In(fx.From(FrameType::kRr, false, false, 0, 0));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});

  // Our receive ring fills: RNR, frames dropped, then RR when it is read.
  Fixture full;
  full.ToState(kCon);
  Frame big = full.From(FrameType::kI, true, false, 0, 0);
  big.infoLength = kMaxInfo;
  std::uint8_t ns = 0;
  while (!full.link.OwnBusy()) {
    big.ns = ns;
    full.In(big);
    ns = static_cast<std::uint8_t>((ns + 1) & 7);
  }
  // A window's worth at a time is acknowledged as it comes; the last word
  // is the busy one.
  const std::vector<std::string> answers = full.Out();
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back(), "RNR r nr=" + std::to_string(ns));
  big.ns = ns;
  big.pollFinal = true;
  full.In(big);
  EXPECT_EQ(full.Out(), std::vector<std::string>{"RNR r F nr=" + std::to_string(ns)});
  EXPECT_EQ(full.Received().size(), DataLink::kReceiveBytes);
  EXPECT_FALSE(full.link.OwnBusy());
  EXPECT_EQ(full.Out(), std::vector<std::string>{"RR r nr=" + std::to_string(ns)});
}

TEST(DataLink, SecondCallerIsAnsweredBusy) {
  Fixture fx;
  fx.ToState(kCon);
  Frame other = fx.From(FrameType::kSabm, true, true);
  other.source = Call("K1ABC");
  fx.In(other);
  Frame f;
  ASSERT_TRUE(fx.link.NextFrame(f));
  EXPECT_EQ(Show(f), "DM r F");
  EXPECT_EQ(FormatAddress(f.destination).View(), "K1ABC");
  EXPECT_EQ(fx.link.State(), kCon);
  EXPECT_EQ(FormatAddress(fx.link.Peer()).View(), "W1AW-1");
}

TEST(DataLink, DisconnectWaitsForDataThenReleases) {
  Fixture fx;
  fx.ToState(kCon);
  fx.SendText("bye");
  fx.Out();
  fx.link.Disconnect(fx.now);
  EXPECT_TRUE(fx.Out().empty());
  EXPECT_EQ(fx.link.Send(reinterpret_cast<const std::uint8_t*>("x"), 1, fx.now), 0u);
  fx.In(fx.From(FrameType::kRr, false, false, 0, 1));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"DISC c P"});
  fx.In(fx.From(FrameType::kUa, false, true));
  EXPECT_EQ(fx.link.State(), kDis);
  EXPECT_EQ(fx.Events(), std::vector<LinkEventKind>{LinkEventKind::kDisconnected});
}

TEST(DataLink, Modulo128WithFallBack) {
  Fixture fx;
  LinkParams p = fx.link.Params();
  p.modulo = Modulo::k128;
  p.window = 32;
  fx.link.SetParams(p);
  fx.link.Connect(fx.remote, Path{}, 0);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABME c P"});
  fx.In(fx.From(FrameType::kDm, false, true));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});  // an older peer
  EXPECT_EQ(fx.link.ModuloFor(fx.remote), Modulo::k8);
  // In modulo 8 the window is seven at most, whatever was asked for.
  fx.In(fx.From(FrameType::kUa, false, true));
  LinkParams onePerFrame = p;
  onePerFrame.pacLen = 1;
  fx.link.SetParams(onePerFrame);
  fx.SendText(std::string(40, 'n'));
  EXPECT_EQ(fx.Out().size(), 7u);

  Fixture wide;
  wide.link.SetParams(p);
  wide.link.Connect(wide.remote, Path{}, 0);
  wide.Out();
  wide.In(wide.From(FrameType::kUa, false, true));
  EXPECT_EQ(wide.link.ModuloFor(wide.remote), Modulo::k128);
  EXPECT_EQ(wide.Out(), std::vector<std::string>{"XID c P"});  // our parameters offered
  LinkParams small = p;
  small.pacLen = 1;
  wide.link.SetParams(small);
  wide.SendText(std::string(40, 'w'));
  EXPECT_EQ(wide.Out().size(), 32u);  // a window beyond seven

  // A peer that answers SABME with FRMR (it knows only modulo 8) is called
  // again with SABM.
  Fixture old;
  old.link.SetParams(p);
  old.link.Connect(old.remote, Path{}, 0);
  old.Out();
  old.In(old.From(FrameType::kFrmr, false, true));
  EXPECT_EQ(old.Out(), std::vector<std::string>{"SABM c P"});
  EXPECT_TRUE(old.Events().empty());
}

// A connected link at 9600 bit/s that the peer sends bursts of 128-byte
// I frames, each frame one airtime after the one before.
struct PeerBursts : Fixture {
  explicit PeerBursts(std::uint8_t window = 4) {
    LinkParams p = link.Params();
    p.bitRate = 9600;
    p.respTime = 100 * kMicrosPerMs;
    p.window = window;
    link.SetParams(p);
    ToState(kCon);
    frameAir = link.Airtime(128 + 17);
  }
  // What went out during the burst; numbered: each with its frame's index.
  std::vector<std::string> Burst(int frames, bool numbered) {
    std::vector<std::string> out;
    for (int i = 0; i < frames; ++i) {
      Frame f = From(FrameType::kI, true, false, ns, 0);
      ns = static_cast<std::uint8_t>((ns + 1) & 7);
      f.infoLength = 128;
      In(f);
      Received();
      for (const std::string& s : Out()) out.push_back(numbered ? std::to_string(i) + ": " + s : s);
      Advance(frameAir);
    }
    return out;
  }
  Micros frameAir = 0;
  std::uint8_t ns = 0;  // of the peer's next frame
};

// A peer whose window is smaller than ours: once a burst has ended in T2,
// a burst of that size is answered at its last frame. A peer that sends on
// in the same transmission after such an answer has a wider window.
TEST(DataLink, BurstOfThePeersWindowIsAnsweredAtOnce) {
  PeerBursts fx;
  const Micros frameAir = fx.frameAir;
  auto burst = [&](int frames) { return fx.Burst(frames, true); };
  // The peer's next burst follows soon after our answer.
  const Micros pause = frameAir / 2;
  EXPECT_TRUE(burst(3).empty());
  fx.Advance(pause);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=3"});  // T2
  EXPECT_EQ(burst(3), std::vector<std::string>{"2: RR r nr=6"});
  fx.Advance(pause);
  // Five in one transmission: the early answer after three, then T2 again.
  EXPECT_EQ(burst(5), std::vector<std::string>{"2: RR r nr=1"});
  fx.Advance(pause);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=3"});
}

// The peer falls silent after our answer to a burst that filled its
// window: our answer or its next burst was lost. One REJ, after twice the
// time it takes to send on (T1 until that is measured) and such a burst's
// airtime. A peer heard meanwhile, a lone frame (a line typed) or a poll
// gets none.
TEST(DataLink, SilenceAfterOurAnswerToAFullBurstIsRejected) {
  PeerBursts fx(3);
  const Micros frameAir = fx.frameAir;
  const Micros rrAir = fx.link.Airtime(17);
  const std::uint8_t& ns = fx.ns;
  auto burst = [&](int frames) { return fx.Burst(frames, false); };
  // How long after our answer (decided as the last frame came) the REJ
  // goes, within a second.
  auto rejectAfter = [&]() -> Micros {
    for (Micros waited = frameAir; waited < kMicrosPerSecond; waited += kMicrosPerMs) {
      fx.Advance(kMicrosPerMs);
      const std::vector<std::string> out = fx.Out();
      if (!out.empty()) {
        EXPECT_EQ(out, std::vector<std::string>{"REJ r nr=" + std::to_string(ns)});
        return waited + kMicrosPerMs;
      }
    }
    return kNever;
  };
  EXPECT_EQ(burst(3), std::vector<std::string>{"RR r nr=3"});  // a full window
  // Not measured yet: twice a round trip and a frame's airtime, and the
  // rest of the burst (two frames more).
  const Micros wait = 2 * (fx.link.Srt() + frameAir) + 2 * frameAir;
  const Micros first = rejectAfter() - rrAir;  // the REJ counts from the end of our RR
  EXPECT_NEAR(static_cast<double>(first), static_cast<double>(wait), 5e3);
  // Still silent: twice more, each after twice the wait before, then no more.
  std::vector<Micros> gaps;
  Micros last = fx.now;
  for (Micros t = 0; t < 20 * kMicrosPerSecond; t += kMicrosPerMs) {
    fx.Advance(kMicrosPerMs);
    for (const std::string& out : fx.Out()) {
      EXPECT_EQ(out, "REJ r nr=" + std::to_string(ns));
      gaps.push_back(fx.now - last);
      last = fx.now;
    }
  }
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_NEAR(static_cast<double>(gaps[0] - rrAir), static_cast<double>(2 * first), 3e3);
  EXPECT_NEAR(static_cast<double>(gaps[1] - rrAir), static_cast<double>(4 * first), 5e3);
  EXPECT_EQ(fx.link.Reacknowledgements(), 3u);

  // A peer that sends on 300 ms after our answer: no REJ; once it falls
  // silent, one after about twice that and the rest of a burst.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(burst(3).size(), 1u);
    fx.Advance(300 * kMicrosPerMs - frameAir);
  }
  EXPECT_EQ(fx.link.Reacknowledgements(), 3u);
  EXPECT_EQ(burst(3).size(), 1u);
  const Micros after = rejectAfter() - 2 * frameAir;
  EXPECT_GT(after, 500 * kMicrosPerMs);
  EXPECT_LT(after, 700 * kMicrosPerMs);
  EXPECT_EQ(fx.link.Reacknowledgements(), 4u);

  // A peer heard meanwhile: no REJ.
  EXPECT_EQ(burst(3).size(), 1u);
  fx.In(fx.From(FrameType::kRr, false, false, 0, 0));
  EXPECT_EQ(rejectAfter(), kNever);

  // A lone frame ended by T2: a line, not a window's worth.
  burst(1);
  fx.Advance(kMicrosPerSecond);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=" + std::to_string(ns)});
  fx.Advance(10 * kMicrosPerSecond);
  EXPECT_TRUE(fx.Out().empty());
  EXPECT_EQ(fx.link.Reacknowledgements(), 4u);

  // Our answer to the peer's poll is followed by no REJ: at 1200 bit/s
  // such REJs cost more than they saved.
  fx.In(fx.From(FrameType::kRr, true, true, 0, 0));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r F nr=" + std::to_string(ns)});
  EXPECT_EQ(rejectAfter(), kNever);
  EXPECT_EQ(fx.link.Reacknowledgements(), 4u);
}

// A frame lost in the middle of the peer's burst: our REJ goes when the
// burst ends. If the peer is silent after it (the REJ, or what it sent
// again, lost), the REJ goes again, after twice the turn-round and the
// frames it sends again, instead of the peer's T1 later; not when the peer
// sends again in time.
TEST(DataLink, SilenceAfterOurRejectIsRejectedAgain) {
  PeerBursts fx(4);
  const Micros frameAir = fx.frameAir;
  auto gapBurst = [&]() {
    fx.ns = 0;
    std::vector<std::string> out = fx.Burst(1, false);  // ns 0
    fx.ns = 2;                                           // ns 1 lost
    for (const std::string& s : fx.Burst(2, false)) out.push_back(s);
    return out;
  };
  EXPECT_EQ(gapBurst(), std::vector<std::string>{"REJ r nr=1"});
  const Micros wait = 2 * (fx.link.Srt() + frameAir) + 3 * frameAir;  // turn-round not yet timed
  fx.Advance(wait - frameAir - 5 * kMicrosPerMs);
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(10 * kMicrosPerMs);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"REJ r nr=1"});
  EXPECT_EQ(fx.link.Reacknowledgements(), 1u);
  fx.Advance(fx.link.Airtime(17) + 2 * wait - 10 * kMicrosPerMs);
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(20 * kMicrosPerMs);  // again after twice the wait, as after an answer
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"REJ r nr=1"});
  // The peer sends 1 to 3 again: answered after the burst.
  fx.ns = 1;
  EXPECT_TRUE(fx.Burst(3, false).empty());
  fx.Advance(kMicrosPerSecond);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=4"});

  // Sent again in time: no second REJ.
  PeerBursts again(4);
  EXPECT_EQ((again.ns = 0, again.Burst(1, false)).size(), 0u);
  again.ns = 2;
  EXPECT_EQ(again.Burst(2, false), std::vector<std::string>{"REJ r nr=1"});
  again.Advance(300 * kMicrosPerMs);
  again.ns = 1;
  EXPECT_TRUE(again.Burst(3, false).empty());
  again.Advance(kMicrosPerSecond);
  EXPECT_EQ(again.Out(), std::vector<std::string>{"RR r nr=4"});
  EXPECT_EQ(again.link.Reacknowledgements(), 0u);
}

// Once frames were lost, a window of frames keeps the channel no longer
// than about 10 s: at 1200 bit/s five frames of 256 bytes go before the
// answer, at 9600 the window. A clean channel keeps the whole window.
TEST(DataLink, AWindowOfFramesStaysWithinTwentySecondsOnTheAirAndTenOnceFramesAreLost) {
  for (const auto& [bitRate, frames] : {std::pair{1200u, 5u}, std::pair{9600u, 7u}, std::pair{0u, 7u}}) {
    Fixture fx;
    LinkParams p = fx.link.Params();
    p.bitRate = bitRate;
    p.pacLen = 256;
    p.window = 7;
    fx.link.SetParams(p);
    fx.ToState(kCon);
    fx.SendText(std::string(3000, 'd'));
    // A clean channel: the whole window.
    EXPECT_EQ(fx.Out().size(), 7u) << bitRate << " bit/s";
    // The peer asks for all of it again: frames are lost here, and the
    // window keeps to its airtime from now on.
    fx.In(fx.From(FrameType::kRej, false, false, 0, 0));
    EXPECT_EQ(fx.Out().size(), frames) << bitRate << " bit/s";
  }
}

// A reset link (an N(R) it never sent) is set up again; data given while
// it is goes out once it is up.
TEST(DataLink, DataGivenDuringAResetGoesOutOnceUp) {
  Fixture fx;
  fx.ToState(kCon);
  fx.In(fx.From(FrameType::kRr, false, false, 0, 5));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});
  EXPECT_EQ(fx.Events(), std::vector<LinkEventKind>{LinkEventKind::kLinkReset});
  fx.SendText("kept");
  EXPECT_TRUE(fx.Out().empty());
  fx.In(fx.From(FrameType::kUa, false, true));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
  EXPECT_EQ(fx.link.Outstanding(), 4u);
}

// A modulo-128 link, its parameters agreed by XID as the peer answers.
struct WideFixture : Fixture {
  explicit WideFixture(std::uint8_t peerWindow = 8, bool peerSrej = true) {
    LinkParams p = link.Params();
    p.modulo = Modulo::k128;
    p.window = 32;
    p.pacLen = 1;
    link.SetParams(p);
    link.Connect(remote, Path{}, now);
    Out();
    In(From(FrameType::kUa, false, true));
    Out();
    XidParams answer = XidDefaults(Modulo::k128);
    answer.window = peerWindow;
    answer.srej = peerSrej;
    Frame xid = From(FrameType::kXid, false, true);
    xid.infoLength = WriteXid(answer, xid.info.data());
    In(xid);
    Events();
  }
};

// Each end of a modulo-8 link has its own MAXFRAME: a peer's wider window is
// learnt once it sends on past ours, and its bursts are then answered at
// their last frame, once. With a window agreed by XID nothing is learnt, and
// a lone frame (an answer, a prompt) waits out T2, so that the reply to it
// can carry the acknowledgement.
TEST(DataLink, APeersWindowIsLearntOrAgreed) {
  Fixture fx;  // window 4, no airtime: the frames of a burst come at once
  fx.ToState(kCon);
  std::uint8_t ns = 0;
  auto burst = [&](int frames) {
    std::vector<std::string> out;
    for (int i = 0; i < frames; ++i) {
      fx.In(fx.From(FrameType::kI, true, false, ns, 0));
      ns = static_cast<std::uint8_t>((ns + 1) & 7);
      for (const std::string& s : fx.Out()) out.push_back(std::to_string(i) + ": " + s);
    }
    fx.Advance(fx.link.Params().respTime);
    for (const std::string& s : fx.Out()) out.push_back("T2: " + s);
    return out;
  };
  EXPECT_EQ(burst(7), (std::vector<std::string>{"3: RR r nr=4", "T2: RR r nr=7"}));
  // Silence after the answer to a full window gets its one REJ (our RR or
  // the peer's next burst may have been lost); the next burst starts there.
  EXPECT_EQ(burst(7), (std::vector<std::string>{"6: RR r nr=6", "T2: REJ r nr=6"}));
  EXPECT_EQ(burst(7), (std::vector<std::string>{"6: RR r nr=5", "T2: REJ r nr=5"}));

  WideFixture wide(8);
  for (int i = 0; i < 3; ++i) {  // lone frames teach nothing
    wide.In(wide.From(FrameType::kI, true, false, static_cast<std::uint8_t>(i), 0));
    EXPECT_TRUE(wide.Out().empty());
    wide.Advance(wide.link.Params().respTime);
    EXPECT_EQ(wide.Out(), std::vector<std::string>{"RR r nr=" + std::to_string(i + 1)});
  }
  for (std::uint8_t n = 3; n < 11; ++n) {
    wide.In(wide.From(FrameType::kI, true, false, n, 0));
    EXPECT_EQ(wide.Out(), n < 10 ? std::vector<std::string>{}
                                 : std::vector<std::string>{"RR r nr=11"});
  }
}

TEST(DataLink, XidAgreesOnTheLesserWindowAndSelectiveReject) {
  WideFixture fx(8, true);
  EXPECT_EQ(fx.link.Window(), 8);
  EXPECT_TRUE(fx.link.SelectiveReject());
  fx.SendText(std::string(20, 'w'));
  EXPECT_EQ(fx.Out().size(), 8u);

  WideFixture plain(200, false);  // a window past the modulus reads as the default
  EXPECT_EQ(plain.link.Window(), 32);
  EXPECT_FALSE(plain.link.SelectiveReject());
}

// An XID offer that goes unanswered is made three times in all; then the
// link goes on with the defaults, and a peer's FRMR to it means the same.
TEST(DataLink, UnansweredXidIsOfferedThreeTimes) {
  Fixture fx;
  LinkParams p = fx.link.Params();
  p.modulo = Modulo::k128;
  fx.link.SetParams(p);
  fx.link.Connect(fx.remote, Path{}, 0);
  fx.Out();
  fx.In(fx.From(FrameType::kUa, false, true));
  std::vector<std::string> offers = fx.Out();
  for (int i = 0; i < 3; ++i) {
    fx.Advance(fx.link.NextDeadline() - fx.now);
    for (const std::string& s : fx.Out()) offers.push_back(s);
  }
  EXPECT_EQ(offers, (std::vector<std::string>{"XID c P", "XID c P", "XID c P"}));
  EXPECT_EQ(fx.link.State(), kCon);
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + p.check);  // only T3 runs now
  EXPECT_FALSE(fx.link.SelectiveReject());

  Fixture refused;
  refused.link.SetParams(p);
  refused.link.Connect(refused.remote, Path{}, 0);
  refused.Out();
  refused.In(refused.From(FrameType::kUa, false, true));
  refused.Out();
  refused.In(refused.From(FrameType::kFrmr, false, false));
  EXPECT_EQ(refused.link.State(), kCon);
  EXPECT_TRUE(refused.Out().empty());
  refused.Events();
  refused.SendText("a");
  EXPECT_EQ(refused.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
}

TEST(DataLink, SelectiveRejectBothWays) {
  WideFixture fx;
  // Frame 1 is lost: 2 and 3 are kept, and 1 alone is asked for, once.
  fx.In(fx.From(FrameType::kI, true, false, 0, 0));
  fx.In(fx.From(FrameType::kI, true, false, 2, 0));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SREJ r nr=1"});
  fx.In(fx.From(FrameType::kI, true, false, 3, 0));
  EXPECT_TRUE(fx.Out().empty());
  EXPECT_EQ(fx.Received(), "x");
  fx.In(fx.From(FrameType::kI, true, false, 1, 0));
  EXPECT_EQ(fx.Received(), "xxx");
  fx.Advance(fx.link.Params().respTime);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=4"});

  // Ours: an SREJ sends that frame again and no other.
  fx.SendText("abcd");
  EXPECT_EQ(fx.Out().size(), 4u);
  fx.In(fx.From(FrameType::kSrej, false, false, 0, 2));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=2 nr=4"});
  fx.In(fx.From(FrameType::kRr, false, false, 0, 4));
  EXPECT_EQ(fx.link.Outstanding(), 0u);
}

// On a 1200 bit/s channel a frame of 128 bytes is about a second on the air.
TEST(DataLink, AirtimeSetsT2AndHoldsT1) {
  Fixture fx;
  LinkParams p = fx.link.Params();
  p.bitRate = 1200;
  p.respTime = 500 * kMicrosPerMs;
  fx.link.SetParams(p);
  fx.ToState(kCon);
  const Micros frameAir = fx.link.Airtime(128 + 17);
  EXPECT_GT(frameAir, 900 * kMicrosPerMs);
  // A burst of three frames, one airtime apart: one RR, after the last.
  for (std::uint8_t ns = 0; ns < 3; ++ns) {
    Frame f = fx.From(FrameType::kI, true, false, ns, 0);
    f.infoLength = 128;
    fx.In(f);
    EXPECT_TRUE(fx.Out().empty()) << "after frame " << int(ns);
    fx.Advance(frameAir);
  }
  fx.Advance(frameAir);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=3"});

  // T1 counts from the end of our own frame and stands still while the
  // channel is busy.
  fx.SendText(std::string(100, 'a'));
  fx.Out();
  const Micros t1 = fx.link.NextDeadline();
  EXPECT_GE(t1, fx.now + fx.link.Airtime(100 + 17));
  fx.link.ChannelHeard(200, fx.now);
  EXPECT_EQ(fx.link.NextDeadline(), t1 + fx.link.Airtime(200));
}


// A wide window at 1200 bit/s: about 20 s of airtime on a clean channel
// (ten frames of 256 bytes, not 32 for a minute), 10 s once frames are
// lost. A lost minute-long transmission outlasts the peer's patience.
TEST(DataLink, AWideWindowStaysWithinTwentySecondsOnTheAir) {
  WideFixture fx(32);
  LinkParams p = fx.link.Params();
  p.bitRate = 1200;
  p.pacLen = 256;
  fx.link.SetParams(p);
  fx.SendText(std::string(4000, 'd'));
  EXPECT_EQ(fx.Out().size(), 10u);
  fx.In(fx.From(FrameType::kRej, false, false, 0, 0));
  EXPECT_EQ(fx.Out().size(), 5u);
}

// At 1200 bit/s a window of full frames is ten seconds on the air, and
// another station heard meanwhile holds it back in the modem: T1 counts from
// its real end. The peer's answer, an I frame as long as its others, is
// heard only at its end: T1 waits for that too.
TEST(DataLink, T1WaitsForOurFramesHeldBackAndForThePeersLongAnswer) {
  WideFixture fx(32);
  LinkParams p = fx.link.Params();
  p.pacLen = 256;
  p.bitRate = 1200;
  fx.link.SetParams(p);
  Frame full = fx.From(FrameType::kI, true, false, 0, 0);
  full.infoLength = 256;
  fx.In(full);
  fx.Advance(10 * kMicrosPerSecond);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR r nr=1"});
  const Micros frameAir = fx.link.Airtime(256 + 18);
  fx.SendText(std::string(5 * 256, 'q'));
  EXPECT_EQ(fx.Out().size(), 5u);  // about 10 s of air, a window's most
  Micros ourEnd = fx.now + 5 * frameAir;
  std::vector<std::string> sent;
  for (int i = 0; i < 22; ++i) {  // 40 s of another station's frames
    fx.Advance(frameAir);
    fx.link.ChannelHeard(256 + 18, fx.now);
    ourEnd += frameAir;
    for (const std::string& f : fx.Out()) sent.push_back(f);
  }
  // The answer: the peer's next full I frame, acknowledging all, a frame's
  // airtime and a turn-round after our last.
  const Micros answerAt = ourEnd + frameAir + 100 * kMicrosPerMs;
  while (fx.now < answerAt) {
    fx.Advance(std::min<Micros>(100 * kMicrosPerMs, answerAt - fx.now));
    for (const std::string& f : fx.Out()) sent.push_back(f);
  }
  EXPECT_TRUE(sent.empty()) << sent.front();
  full.ns = 1;
  full.nr = 6;
  fx.In(full);
  EXPECT_EQ(fx.link.Outstanding(), 0u);
  EXPECT_EQ(fx.link.Polls(), 0u);
}
}  // namespace
}  // namespace ax25

namespace ax25 {
namespace {

// Two links on a channel that loses frames at random: whatever is lost, every
// byte arrives in order, and the transfer ends within a bounded time.
struct LossyPair {
  DataLink a{Call("N0CALL")};
  DataLink b{Call("W1AW-1")};
  std::mt19937 random;
  int lossPercent;
  Micros now = 0;
  struct InFlight {
    Frame frame;
    Micros at;
    bool toB;
  };
  std::vector<InFlight> air;

  LossyPair(Modulo modulo, int loss, unsigned seed) : random(seed), lossPercent(loss) {
    LinkParams p;
    p.modulo = modulo;
    p.window = modulo == Modulo::k128 ? 32 : 7;
    p.bitRate = 9600;
    p.frack = 1 * kMicrosPerSecond;
    p.retries = 20;
    a.SetParams(p);
    b.SetParams(p);
  }
  void Carry(DataLink& from, bool toB) {
    Frame f;
    while (from.NextFrame(f)) {
      const bool lost = static_cast<int>(random() % 100) < lossPercent;
      // Each frame a little later than the one before (a transmission).
      Micros at = now + from.Airtime(f.infoLength + 17);
      if (!air.empty()) at = std::max(at, air.back().at + from.Airtime(f.infoLength + 17));
      if (!lost) air.push_back({f, at, toB});
    }
  }
  void Step(Micros by) {
    now += by;
    Carry(a, true);
    Carry(b, false);
    while (!air.empty() && air.front().at <= now) {
      InFlight x = air.front();
      air.erase(air.begin());
      DataLink& to = x.toB ? b : a;
      to.ChannelHeard(x.frame.infoLength + 17, now);
      to.Receive(x.frame, now);
    }
    a.Tick(now);
    b.Tick(now);
  }
};

TEST(DataLink, TransfersCompleteOnALossyChannel) {
  for (Modulo modulo : {Modulo::k8, Modulo::k128}) {
    for (int loss : {10, 25}) {
      for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("modulo " + std::to_string(static_cast<int>(modulo)) + ", loss " +
                     std::to_string(loss) + ", seed " + std::to_string(seed));
        LossyPair pair(modulo, loss, seed);
        pair.a.Connect(Call("W1AW-1"), Path{}, 0);
        std::string sent(20000, '\0');
        for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 256);
        std::string gotB, gotA;
        std::size_t atA = 0, atB = 0;
        std::uint8_t buffer[4096];
        const Micros limit = 600 * kMicrosPerSecond;
        while (pair.now < limit && (gotB.size() < sent.size() || gotA.size() < sent.size())) {
          pair.Step(10 * kMicrosPerMs);
          if (pair.a.State() == LinkState::kDisconnected && pair.now > kMicrosPerSecond * 30) break;
          atA += pair.a.Send(reinterpret_cast<const std::uint8_t*>(sent.data()) + atA,
                             sent.size() - atA, pair.now);
          atB += pair.b.Send(reinterpret_cast<const std::uint8_t*>(sent.data()) + atB,
                             sent.size() - atB, pair.now);
          gotB.append(reinterpret_cast<char*>(buffer), pair.b.ReadReceived(buffer, sizeof buffer));
          gotA.append(reinterpret_cast<char*>(buffer), pair.a.ReadReceived(buffer, sizeof buffer));
        }
        EXPECT_EQ(gotB.size(), sent.size()) << "state " << static_cast<int>(pair.a.State());
        EXPECT_TRUE(gotB == sent.substr(0, gotB.size()));
        EXPECT_EQ(gotA.size(), sent.size()) << "state " << static_cast<int>(pair.b.State());
        EXPECT_TRUE(gotA == sent.substr(0, gotA.size()));
        LinkEvent e;
        while (pair.a.NextEvent(e)) EXPECT_NE(e.kind, LinkEventKind::kLinkReset);
      }
    }
  }
}

}  // namespace
}  // namespace ax25
