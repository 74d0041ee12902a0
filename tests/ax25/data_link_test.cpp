#include "ax25/data_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ax25/test_calls.h"

namespace ax25 {
namespace {

const char* Name(FrameType t) {
  switch (t) {
    case FrameType::kI: return "I";
    case FrameType::kRr: return "RR";
    case FrameType::kRnr: return "RNR";
    case FrameType::kRej: return "REJ";
    case FrameType::kSabm: return "SABM";
    case FrameType::kSabme: return "SABME";
    case FrameType::kDisc: return "DISC";
    case FrameType::kDm: return "DM";
    case FrameType::kUa: return "UA";
    case FrameType::kFrmr: return "FRMR";
    case FrameType::kUi: return "UI";
  }
  return "?";
}

// A frame as the tests write it: "RR r P nr=2", "I c ns=0 nr=0".
std::string Show(const Frame& f) {
  std::string s = Name(f.type);
  s += f.command ? " c" : " r";
  if (f.pollFinal) s += f.command ? " P" : " F";
  if (f.type == FrameType::kI) s += " ns=" + std::to_string(f.ns);
  if (f.type == FrameType::kI || f.type == FrameType::kRr || f.type == FrameType::kRnr ||
      f.type == FrameType::kRej) {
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
    link.SetParams(p);
  }

  std::vector<std::string> Out() {
    std::vector<std::string> frames;
    Frame f;
    while (link.NextFrame(f, now)) frames.push_back(Show(f));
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
    link.Send(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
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
      {kCon, FrameType::kRr, false, false, 3, {"SABM c P"}, kAwc, {}},  // N(R) never sent
      {kCon, FrameType::kDisc, true, true, 0, {"UA r F"}, kDis, LinkEventKind::kDisconnected},
      {kCon, FrameType::kDm, false, true, 0, {}, kDis, LinkEventKind::kDisconnected},
      {kCon, FrameType::kSabm, true, true, 0, {"UA r F"}, kCon, {}},
      {kCon, FrameType::kFrmr, false, false, 0, {"SABM c P"}, kAwc, {}},
      {kCon, FrameType::kUa, false, true, 0, {}, kCon, {}},
      {kCon, FrameType::kUi, true, false, 0, {}, kCon, {}},

      // In timer recovery the frame "a" (N(S) 0) waits for acknowledgement.
      {kTr, FrameType::kRr, false, true, 1, {}, kCon, {}},
      {kTr, FrameType::kRr, false, true, 0, {"I c ns=0 nr=0"}, kCon, {}},
      {kTr, FrameType::kRr, false, false, 1, {}, kTr, {}},
      {kTr, FrameType::kRnr, false, true, 1, {}, kCon, {}},
      {kTr, FrameType::kRr, true, true, 0, {"RR r F nr=0"}, kTr, {}},
      {kTr, FrameType::kI, true, true, 0, {"RR r F nr=1"}, kTr, {}},
      {kTr, FrameType::kDisc, true, true, 0, {"UA r F"}, kDis, LinkEventKind::kDisconnected},
      {kTr, FrameType::kDm, false, false, 0, {}, kDis, LinkEventKind::kDisconnected},
      {kTr, FrameType::kSabm, true, true, 0, {"UA r F"}, kCon, {}},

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
  // T1 starts at FRACK for a direct link and doubles with each retry.
  fx.Advance(2 * kMicrosPerSecond - 1);
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(1);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});
  fx.Advance(4 * kMicrosPerSecond - 1);
  EXPECT_TRUE(fx.Out().empty());
  fx.Advance(1);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"SABM c P"});
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + 8 * kMicrosPerSecond);
  fx.Advance(8 * kMicrosPerSecond);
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
  ASSERT_TRUE(fx.link.NextFrame(f, 0));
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
TEST(DataLink, T1ThatRunsOutBeforeTheAnswerGrowsTheEstimate) {
  Fixture fx;
  fx.ToState(kCon);  // the UA came after 100 ms: T1 is 200 ms
  fx.SendText("x");
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=0 nr=0"});
  fx.Advance(fx.link.NextDeadline() - fx.now);
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"RR c P nr=0"});
  fx.In(fx.From(FrameType::kRr, false, true, 0, 1));
  EXPECT_EQ(fx.link.State(), kCon);
  EXPECT_EQ(fx.link.Srt(), 200 * kMicrosPerMs);
  fx.SendText("y");
  fx.Out();
  EXPECT_EQ(fx.link.NextDeadline(), fx.now + 400 * kMicrosPerMs);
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
  while (fx.link.NextFrame(f, fx.now)) lengths.push_back(f.infoLength);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{10, 10}));  // k frames, then wait
  EXPECT_EQ(fx.link.Outstanding(), 35u);
  fx.In(fx.From(FrameType::kRr, false, false, 0, 1));
  EXPECT_EQ(fx.Out(), std::vector<std::string>{"I c ns=2 nr=0"});
  fx.In(fx.From(FrameType::kRr, false, false, 0, 3));
  ASSERT_TRUE(fx.link.NextFrame(f, fx.now));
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
  fx.SendText("abc");
  LinkParams p = fx.link.Params();
  p.pacLen = 1;
  fx.link.SetParams(p);
  EXPECT_EQ(fx.Out(), (std::vector<std::string>{"I c ns=0 nr=2", "I c ns=1 nr=2", "I c ns=2 nr=2"}));
  fx.In(fx.From(FrameType::kRej, false, false, 0, 1));
  EXPECT_EQ(fx.Out(), (std::vector<std::string>{"I c ns=1 nr=2", "I c ns=2 nr=2"}));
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
  ASSERT_TRUE(fx.link.NextFrame(f, fx.now));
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
  EXPECT_EQ(fx.link.Send(reinterpret_cast<const std::uint8_t*>("x"), 1), 0u);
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
  LinkParams small = p;
  small.pacLen = 1;
  wide.link.SetParams(small);
  wide.SendText(std::string(40, 'w'));
  EXPECT_EQ(wide.Out().size(), 32u);  // a window beyond seven
}

}  // namespace
}  // namespace ax25
