#include "terminal/tnc_control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"
#include "platform/int14/testing/fake_serial_peer.h"

namespace terminal {
namespace {

using namespace std::literals;

// What the TNC saw, with the fake time: "@0 <03><0D> @1000 CP ON<0D>".
std::string Timeline(const int14::FakeSerialPeer& peer, std::uint64_t base = 0) {
  std::string out;
  std::uint64_t at = ~0ULL;
  for (const int14::PeerEvent& e : peer.Events()) {
    if (e.atMs != at) {
      at = e.atMs;
      out += (out.empty() ? "@" : " @") + std::to_string(at - base) + " ";
    }
    if (e.kind == int14::PeerEventKind::kBreak) {
      out += "BRK";
    } else if (e.kind != int14::PeerEventKind::kWrite) {
      out += "?";
    } else if (e.byte >= 0x20 && e.byte < 0x7F) {
      out += static_cast<char>(e.byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", e.byte);
      out += hex;
    }
  }
  return out;
}

// Counts status polls and feeds a byte after chosen ones, for the loops
// that count polls.
class PollFeeder final : public int14::Int14 {
 public:
  explicit PollFeeder(int14::FakeSerialPeer& peer) : peer_(peer) {}
  std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) override {
    std::uint16_t ax = peer_.Call(ah, al, dx);
    if (ah == int14::kFnStatus) {
      ++polls;
      if (polls == feedAfter1 || polls == feedAfter2) peer_.Feed(0, "x");
    }
    return ax;
  }
  void WaitInput(int fd, int ms) override { peer_.WaitInput(fd, ms); }
  int polls = 0;
  int feedAfter1 = -1;
  int feedAfter2 = -1;

 private:
  int14::FakeSerialPeer& peer_;
};

class TncControlTest : public ::testing::Test {
 protected:
  TncControlTest() {
    exits_.SetTestMode(true);
    config::ApplyKeyDefaults(settings_);
  }
  std::string Screen() {
    console_.Flush();
    return device_.Output();
  }
  static TncControl::IdleHook IdleOn(int14::FakeSerialPeer& peer) {
    return [&peer] { peer.WaitInput(-1, 10); };
  }

  dos::FakeClock clock_;  // 12:00:00.000, so whole seconds fall on multiples of 1000 ms
  int14::FakeSerialPeer peer_{[this] { return clock_.MonotonicMs(); },
                              [this](std::uint64_t ms) { clock_.Advance(ms); }};
  serial::SerialPort port_{peer_};
  yapp::ClockWaits waits_{clock_};
  crtx::FakeConsoleDevice device_{clock_};
  crtx::ExitRoutine exits_;
  crtx::Console console_{device_, clock_, exits_};
  config::TerminalSettings settings_;
  TncControl tnc_{port_, waits_, settings_, console_, IdleOn(peer_)};
};

TEST_F(TncControlTest, SendAndKissOffAreByteExact) {
  tnc_.TncSend(0, std::string_view("a\0\xFF\r", 4));
  tnc_.TncKissOff(0);
  EXPECT_EQ(peer_.Sent(0), std::string("a\0\xFF\r\xC0\xFF\xC0", 7));
}

TEST_F(TncControlTest, StartUpSequences) {
  struct Case {
    const char* name;
    bool kissOff;
    bool sendBreak;
    bool paramSet;
    std::string timeline;
  };
  const Case cases[] = {
      {"nothing on", false, false, false, "@0 <03><0D>"},
      {"KISS exit first", true, false, false, "@0 <C0><FF><C0> @1000 <03><0D>"},
      {"break", false, true, false, "@0 BRK @1000 <03><0D>"},
      {"KISS exit and break", true, true, false, "@0 <C0><FF><C0> @1000 BRK @2000 <03><0D>"},
      {"commands after the prompt", false, false, true,
       "@0 <03><0D> @300 MYCALL N0CALL<0D>MONITOR OFF<0D> @1000 <03><0D>"},
      {"commands after a break and the prompt", false, true, true,
       "@0 BRK @1000 BRK @1300 MYCALL N0CALL<0D>MONITOR OFF<0D> @2000 <03><0D>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int14::FakeSerialPeer peer([this] { return clock_.MonotonicMs(); },
                               [this](std::uint64_t ms) { clock_.Advance(ms); });
    serial::SerialPort port(peer);
    config::TerminalSettings settings;
    config::ApplyKeyDefaults(settings);
    settings.StartKissOff = c.kissOff ? "ON"sv : "OFF"sv;
    settings.StartSendBreak = c.sendBreak ? "ON"sv : ""sv;
    settings.StartParamSet = c.paramSet ? "ON"sv : ""sv;
    settings.StartParamLines[0] = "MYCALL N0CALL"sv;
    settings.StartParamLines[1] = "MONITOR OFF"sv;
    settings.StartParamLines[2] = "*** END"sv;
    TncControl tnc(port, waits_, settings, console_, IdleOn(peer));
    std::uint64_t start = clock_.MonotonicMs();
    clock_.Advance((1000 - start % 1000) % 1000);  // each case starts on a whole second
    start = clock_.MonotonicMs();
    // A TNC-2 ends its lines with CR alone: shown as the terminal loop
    // shows it, a line end.
    peer.Feed(0, "TNC ready\r");
    // The TNC answers its command-mode call, or a break, 300 ms later.
    peer.Reply(0, "\x03\r", "\r\ncmd:", 300);
    if (c.sendBreak) peer.FeedAt(start + (c.paramSet ? 1300 : 0), 0, c.paramSet ? "cmd:" : "");
    device_.ClearOutput();
    tnc.TncStartUp(0);
    EXPECT_EQ(Timeline(peer, start), c.timeline);
    // What the TNC said before the commands is shown; its prompt is not.
    EXPECT_EQ(Screen(), "TNC ready\r\n");
  }
}

TEST_F(TncControlTest, StartUpNeverSendsPastTheTable) {
  settings_.StartParamSet = "ON"sv;
  for (config::StartParamLine& line : settings_.StartParamLines) line = "X"sv;
  peer_.Reply(0, "\x03\r", "cmd:");
  tnc_.TncStartUp(0);
  std::string expected = "\x03\r";
  for (std::size_t i = 0; i < config::kStartParamEntries; ++i) expected += "X\r";
  EXPECT_EQ(peer_.Sent(0), expected + "\x03\r");
}

TEST_F(TncControlTest, WaitPromptReadsUntilThePromptAndQuiet) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::string>> arrivals;
    bool prompt;
    std::uint64_t endsAtMs;
  };
  const std::string longText(300, 't');
  const Case cases[] = {
      {"prompt at once", {{0, "cmd:"}}, true, 0},
      {"prompt split over arrivals", {{100, "hello c"}, {200, "md"}, {300, ":"}}, true, 300},
      {"text after the prompt is read too", {{0, "cmd:"}, {0, " more\r\n"}}, true, 0},
      {"prompt after a long text", {{0, longText}, {50, "ccmd:"}}, true, 50},
      {"a near miss is no prompt", {{0, "cmd; cm d: CMD:"}}, false, 10000},
      {"silence", {}, false, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t start = clock_.MonotonicMs();
    clock_.Advance((1000 - start % 1000) % 1000);
    start = clock_.MonotonicMs();
    for (const auto& [at, bytes] : c.arrivals) peer_.FeedAt(start + at, 0, bytes);
    device_.ClearOutput();
    EXPECT_EQ(tnc_.TncWaitPrompt(0), c.prompt);
    EXPECT_EQ(clock_.MonotonicMs() - start, c.endsAtMs);
    EXPECT_EQ(peer_.Receivable(0) + peer_.Scheduled(0), 0u);
    EXPECT_EQ(Screen(), c.prompt ? "" : std::string(kNoPromptMessage) + "\r\n");
  }
}

TEST_F(TncControlTest, WaitPromptGivesUpOnAStreamWithoutPrompt) {
  for (std::uint64_t t = 0; t < 30000; t += 5) peer_.FeedAt(t, 0, "x");
  EXPECT_FALSE(tnc_.TncWaitPrompt(0));
  EXPECT_LE(clock_.MonotonicMs(), 10000u);
  EXPECT_GT(peer_.Scheduled(0), 0u);
}

TEST_F(TncControlTest, ShowPendingEndsAtTheEleventhEmptyPoll) {
  struct Case {
    int feedAfter1;
    int feedAfter2;
    std::string shown;
    int polls;
  };
  const Case cases[] = {
      {-1, -1, "abc", 3 + 11},
      {5, 9, "abcxx", 5 + 11},  // bytes in between do not start the count again
  };
  for (const Case& c : cases) {
    PollFeeder feeder(peer_);
    feeder.feedAfter1 = c.feedAfter1;
    feeder.feedAfter2 = c.feedAfter2;
    serial::SerialPort port(feeder);
    TncControl tnc(port, waits_, settings_, console_, IdleOn(peer_));
    peer_.Feed(0, "abc");
    device_.ClearOutput();
    std::uint64_t before = clock_.MonotonicMs();
    tnc.TncShowPending(0);
    EXPECT_EQ(Screen(), c.shown);
    EXPECT_EQ(feeder.polls, c.polls);
    EXPECT_EQ(clock_.MonotonicMs(), before);  // counts polls, never idles
  }
}

TEST_F(TncControlTest, DrainDiscardsUntilTheHundredthEmptyPoll) {
  PollFeeder feeder(peer_);
  feeder.feedAfter1 = 40;
  feeder.feedAfter2 = 90;
  serial::SerialPort port(feeder);
  TncControl tnc(port, waits_, settings_, console_, IdleOn(peer_));
  peer_.Feed(0, std::string(50, 'd'));
  tnc.TncDrain(0);
  EXPECT_EQ(peer_.Receivable(0), 0u);
  EXPECT_EQ(feeder.polls, 52 + 100);
  EXPECT_EQ(peer_.WaitCount(), 0u);
  EXPECT_EQ(Screen(), "");
}

TEST_F(TncControlTest, EnterTransparent) {
  peer_.Reply(0, "\x03\r", "cmd:");
  peer_.Reply(0, "CP ON\r", "\r\ncmd:", 100);
  peer_.Reply(0, "TRANS\r", "\r\n[TRANSPARENT]\r\n");
  EXPECT_TRUE(tnc_.TncEnterTransparent(0));
  EXPECT_EQ(Timeline(peer_), "@0 <03><0D> @1000 CP ON<0D> @1100 TRANS<0D>");
  EXPECT_EQ(clock_.MonotonicMs(), 2000u);
  EXPECT_EQ(peer_.Receivable(0), 0u);  // the answer to TRANS was drained
}

TEST_F(TncControlTest, EnterTransparentWithBreak) {
  settings_.StartSendBreak = "ON"sv;
  peer_.FeedAt(400, 0, "cmd:");
  peer_.Reply(0, "CP ON\r", "cmd:");
  EXPECT_TRUE(tnc_.TncEnterTransparent(0));
  EXPECT_EQ(Timeline(peer_), "@0 BRK @1000 CP ON<0D>TRANS<0D>");
}

TEST_F(TncControlTest, StartUpShowsBareCrAnswersLineByLine) {
  settings_.StartParamSet = "ON"sv;
  settings_.StartParamLines[0] = "MYCALL N0CALL"sv;
  settings_.StartParamLines[1] = "ECHO OFF"sv;
  settings_.StartParamLines[2] = "*** END"sv;
  peer_.Reply(0, "\x03\r", "cmd:");
  peer_.Reply(0, "ECHO OFF\r", "MYCALL was NOCALL\rcmd:ECHO was ON\rcmd:");
  tnc_.TncStartUp(0);
  EXPECT_EQ(Screen(), "MYCALL was NOCALL\r\ncmd:ECHO was ON\r\ncmd:");
}

// A TNC that gives no prompt may pass everything to a remote station: no
// command goes after the call for its prompt.
TEST_F(TncControlTest, ASilentTncIsNotTalkedPast) {
  settings_.StartParamSet = "ON"sv;
  settings_.StartParamLines[0] = "MYCALL N0CALL"sv;
  settings_.StartParamLines[1] = "*** END"sv;
  tnc_.TncStartUp(0);
  EXPECT_EQ(Timeline(peer_), "@0 <03><0D> @10000 <03><0D>");
  EXPECT_EQ(Screen(), std::string(kNoPromptMessage) + "\r\n" + std::string(kStartUpNotSent) +
                          "\r\n");

  peer_.ClearEvents();
  device_.ClearOutput();
  const std::uint64_t start = clock_.MonotonicMs();
  EXPECT_FALSE(tnc_.TncEnterTransparent(0));
  EXPECT_EQ(Timeline(peer_, start), "@0 <03><0D>");
  EXPECT_EQ(Screen(), std::string(kNoPromptMessage) + "\r\n");

  // The prompt comes once, not after CP ON: TRANS is not sent.
  peer_.ClearSent(0);
  peer_.Reply(0, "\x03\r", "cmd:");
  EXPECT_FALSE(tnc_.TncEnterTransparent(0));
  EXPECT_EQ(peer_.Sent(0), "\x03\rCP ON\r");
}

// A sender that starts at once has its SI in the drain after TRANS; the
// drain takes it for the download, also when it ends between its two bytes.
TEST_F(TncControlTest, AnSiDuringTheDrainIsReported) {
  struct Case {
    const char* name;
    std::string answer;  // to TRANS
    std::string later;   // 500 ms after the drain began
    bool init;
  };
  const Case cases[] = {
      {"answer only", "\r\n", "", false},
      {"SI at once", std::string("\x05\x01", 2), "", true},
      {"SI after text", std::string("ok\r\x05\x01", 5), "", true},
      {"SI split by the end of the drain", "\x05", "\x01", true},
      {"ENQ and some other byte", "\x05", "\x02", false},
      {"the bytes apart", std::string("\x05x\x01", 3), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int14::FakeSerialPeer peer([this] { return clock_.MonotonicMs(); },
                               [this](std::uint64_t ms) { clock_.Advance(ms); });
    serial::SerialPort port(peer);
    TncControl tnc(port, waits_, settings_, console_, IdleOn(peer));
    peer.Reply(0, "\x03\r", "cmd:");
    peer.Reply(0, "CP ON\r", "cmd:");
    peer.Reply(0, "TRANS\r", c.answer, 900);
    const std::uint64_t start = clock_.MonotonicMs();
    if (!c.later.empty()) peer.FeedAt(start + 2500, 0, c.later);
    bool init = !c.init;
    EXPECT_TRUE(tnc.TncEnterTransparent(0, &init));
    EXPECT_EQ(init, c.init);
    EXPECT_EQ(peer.Receivable(0), 0u);
  }
}

TEST_F(TncControlTest, LeaveTransparentKeepsTheGuardTimes) {
  peer_.FeedAt(500, 0, "last data");  // still arriving in the first guard time
  peer_.Reply(0, "\x03\x03\x03", "\r\ncmd:");
  peer_.Reply(0, "\x03" "CP OFF\r", "cmd:");
  peer_.Reply(0, "\x03" "CONV\r", "\r\n");
  EXPECT_TRUE(tnc_.TncLeaveTransparent(0));
  EXPECT_EQ(Timeline(peer_), "@3000 <03><03><03> @5000 <03>CP OFF<0D><03>CONV<0D>");
  EXPECT_EQ(clock_.MonotonicMs(), 7000u);
  EXPECT_EQ(peer_.Receivable(0), 0u);
  EXPECT_EQ(Screen(), "");
}

TEST_F(TncControlTest, LeaveTransparentWithBreak) {
  settings_.StartSendBreak = "ON"sv;
  peer_.Feed(0, "transparent data");
  peer_.FeedAt(200, 0, "cmd:");
  peer_.Reply(0, "\x03" "CP OFF\r", "cmd:");
  EXPECT_TRUE(tnc_.TncLeaveTransparent(0));
  EXPECT_EQ(Timeline(peer_), "@0 BRK @1000 <03>CP OFF<0D><03>CONV<0D>");
  EXPECT_EQ(clock_.MonotonicMs(), 3000u);
}

TEST_F(TncControlTest, WaitPromptWithoutAnIdleHookSleepsOnTheClock) {
  TncControl tnc(port_, waits_, settings_, console_);
  peer_.FeedAt(2500, 0, "cmd:");
  EXPECT_TRUE(tnc.TncWaitPrompt(0));
  EXPECT_GE(clock_.MonotonicMs(), 2500u);
  EXPECT_LE(clock_.MonotonicMs(), 2500u + yapp::ClockWaits::kSliceMs);
  EXPECT_FALSE(tnc.TncWaitPrompt(0));
  EXPECT_EQ(peer_.WaitCount(), 0u);
}

}  // namespace
}  // namespace terminal
