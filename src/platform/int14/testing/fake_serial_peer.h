// FakeSerialPeer: a scripted TNC behind the Int14 interface, for tests.
//
// Per port it decides the probe answer, holds the bytes to be received, and
// records every byte sent and every hold, resume and break, each with the
// time it happened. Time is the test's: pass a `now` function (for example a
// dos::FakeClock's MonotonicMs) and an `advance` function (its Advance);
// WaitInput then moves the fake time instead of sleeping.
//
//   dos::FakeClock clock;
//   int14::FakeSerialPeer peer([&] { return clock.MonotonicMs(); },
//                              [&](std::uint64_t ms) { clock.Advance(ms); });
//   peer.Reply(0, "\x03\r", "cmd:");          // answer a command-mode call
//   peer.FeedAt(5000, 0, "*** CONNECTED");    // receivable from t = 5 s
//   ... run the code under test ...
//   EXPECT_EQ(peer.Sent(0), "\x03\r");
//   EXPECT_EQ(peer.Events()[0].kind, int14::PeerEventKind::kWrite);
//
// Without `now` the time stands at 0 and FeedAt bytes are receivable at once
// only when their time is 0. Without `advance`, WaitInput returns at once.
//
// Calls, as the resident service answers them:
//   4 probe   0xAA55 for a served port (port 0 is served from the start), else 0
//   3 status  AH bit 0 while a byte is receivable now, AH bit 5 always (ready
//             to send) on a served port; 0 on a port that is not served
//   2 read    AL = oldest receivable byte, removed; AH = status after it;
//             nothing waits: AX = status (AL 0)
//   1 write   the byte is recorded (Sent, Events), then Reply rules and the
//             OnWrite responder run; AX comes back unchanged
//   5/6/7     recorded as kHold / kResume / kBreak (8..255 also as kBreak,
//             0 as kRate with AL the rate index)
// Calls on a port that is not served are recorded all the same (a test can
// check that nothing was sent there).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/int14/int14.h"

namespace int14 {

enum class PeerEventKind : std::uint8_t { kWrite, kHold, kResume, kBreak, kRate };

struct PeerEvent {
  PeerEventKind kind = PeerEventKind::kWrite;
  std::uint8_t port = 0;
  std::uint8_t byte = 0;  // the byte written (kWrite), the rate index (kRate)
  std::uint64_t atMs = 0;

  bool operator==(const PeerEvent&) const = default;
};

class FakeSerialPeer final : public Int14 {
 public:
  using NowFn = std::function<std::uint64_t()>;
  using AdvanceFn = std::function<void(std::uint64_t ms)>;
  // Called after each byte written, with the peer so that it can Feed.
  using Responder = std::function<void(FakeSerialPeer& peer, std::uint8_t port,
                                       std::uint8_t byte)>;

  static constexpr std::size_t kPorts = 256;

  explicit FakeSerialPeer(NowFn now = {}, AdvanceFn advance = {});

  // Probe answer of a port (port 0 is served, every other port is not).
  void Serve(std::uint8_t port, bool served = true);

  // Bytes receivable now (after those already queued).
  void Feed(std::uint8_t port, std::string_view bytes);
  void Feed(std::uint8_t port, const std::uint8_t* data, std::size_t n);
  // Bytes that become receivable when the time reaches atMs (queued in time
  // order; bytes of equal time keep the order they were given in).
  void FeedAt(std::uint64_t atMs, std::uint8_t port, std::string_view bytes);

  // When the bytes sent on the port end with `after`, feed `answer`, at once
  // or delayMs later. Rules are checked after every byte written, in the
  // order given; each rule fires every time its text completes.
  void Reply(std::uint8_t port, std::string_view after, std::string_view answer,
             std::uint64_t delayMs = 0);
  // A free-form responder, called after the Reply rules (one; set it once).
  void OnWrite(Responder responder);

  // Every byte written to the port, in order (cleared with its marks).
  const std::string& Sent(std::uint8_t port) const;
  void ClearSent(std::uint8_t port);
  // Every write, hold, resume, break and rate call, in order, with its time.
  const std::vector<PeerEvent>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  // Bytes receivable now / still scheduled for later.
  std::size_t Receivable(std::uint8_t port) const;
  std::size_t Scheduled(std::uint8_t port) const;
  // How often each function code was called (any port).
  std::size_t CallCount(std::uint8_t ah) const { return callCounts_[ah]; }
  std::size_t WaitCount() const { return waits_; }

  std::uint64_t Now() const { return now_ ? now_() : 0; }

  std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) override;
  // Returns at once when a byte is receivable now. Otherwise advances the
  // time to the next scheduled byte, the other input's next moment, or by
  // timeoutMs, whichever comes first; a negative timeoutMs goes to the next
  // scheduled byte or other input, or returns at once when there is none.
  // (extraFd is ignored: the test drives the keyboard through its own fake,
  // which it may tell about with SetOtherInput.)
  void WaitInput(int extraFd, int timeoutMs) override;
  // When the keyboard next has input, as its fake knows it (none: no key is
  // coming). Every wait counts it, whether it watches the keyboard or not.
  using OtherInputFn = std::function<std::optional<std::uint64_t>()>;
  void SetOtherInput(OtherInputFn nextAtMs) { otherInput_ = std::move(nextAtMs); }
  // A line that takes nothing until the time reaches untilMs, as a TNC that
  // holds CTS: WriteBlock answers 0 (no room) and WaitRoom moves the time
  // towards that moment. Function-1 writes are still taken.
  void HoldWritesUntil(std::uint8_t port, std::uint64_t untilMs) { holdUntil_[port] = untilMs; }
  long WriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n) override;
  void WaitRoom(std::uint8_t port, int extraFd, int timeoutMs) override;
  // Records the end of a message: Marks(port) holds the length of Sent(port)
  // at each one.
  void EndOfMessage(std::uint8_t port) override;
  const std::vector<std::size_t>& Marks(std::uint8_t port) const { return ports_[port].marks; }
  // The line state the port reports; up until set.
  LineState State(std::uint8_t port) override { return lineStates_[port]; }
  void SetLineState(std::uint8_t port, const LineState& state) { lineStates_[port] = state; }

 private:
  std::array<LineState, 256> lineStates_{};
  std::array<std::uint64_t, 256> holdUntil_{};
  struct Timed {
    std::uint64_t atMs;
    std::uint8_t port;
    std::uint8_t byte;
  };
  struct Rule {
    std::uint8_t port;
    std::string after;
    std::string answer;
    std::uint64_t delayMs;
  };
  struct Port {
    bool served = false;
    std::deque<std::uint8_t> received;
    std::string sent;
    std::vector<std::size_t> marks;  // the length of sent at each end of a message
  };

  void Release() const;  // moves due scheduled bytes into their ports
  std::uint16_t Status(const Port& p) const;
  void Record(PeerEventKind kind, std::uint8_t port, std::uint8_t byte);

  NowFn now_;
  AdvanceFn advance_;
  // Due bytes move from scheduled_ to their port on every look, const or not.
  mutable std::vector<Port> ports_;
  mutable std::deque<Timed> scheduled_;  // ordered by time
  std::vector<Rule> rules_;
  Responder responder_;
  OtherInputFn otherInput_;
  std::vector<PeerEvent> events_;
  std::size_t callCounts_[256] = {};
  std::size_t waits_ = 0;
};

}  // namespace int14
