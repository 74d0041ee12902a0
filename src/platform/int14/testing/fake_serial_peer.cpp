#include "platform/int14/testing/fake_serial_peer.h"

#include <algorithm>
#include <cstdint>

namespace int14 {

FakeSerialPeer::FakeSerialPeer(NowFn now, AdvanceFn advance)
    : now_(std::move(now)), advance_(std::move(advance)), ports_(kPorts) {
  ports_[0].served = true;
}

void FakeSerialPeer::Serve(std::uint8_t port, bool served) { ports_[port].served = served; }

void FakeSerialPeer::Feed(std::uint8_t port, std::string_view bytes) {
  for (char c : bytes) ports_[port].received.push_back(static_cast<std::uint8_t>(c));
}

void FakeSerialPeer::Feed(std::uint8_t port, const std::uint8_t* data, std::size_t n) {
  ports_[port].received.insert(ports_[port].received.end(), data, data + n);
}

void FakeSerialPeer::FeedAt(std::uint64_t atMs, std::uint8_t port, std::string_view bytes) {
  // After every entry of the same or an earlier time, so that order is kept.
  auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), atMs,
                             [](std::uint64_t t, const Timed& e) { return t < e.atMs; });
  for (char c : bytes) {
    at = scheduled_.insert(at, Timed{atMs, port, static_cast<std::uint8_t>(c)});
    ++at;
  }
}

void FakeSerialPeer::Reply(std::uint8_t port, std::string_view after, std::string_view answer,
                           std::uint64_t delayMs) {
  rules_.push_back(Rule{port, std::string(after), std::string(answer), delayMs});
}

void FakeSerialPeer::OnWrite(Responder responder) { responder_ = std::move(responder); }

const std::string& FakeSerialPeer::Sent(std::uint8_t port) const { return ports_[port].sent; }

void FakeSerialPeer::ClearSent(std::uint8_t port) {
  ports_[port].sent.clear();
  ports_[port].marks.clear();
}

void FakeSerialPeer::EndOfMessage(std::uint8_t port) {
  ports_[port].marks.push_back(ports_[port].sent.size());
}

std::size_t FakeSerialPeer::Receivable(std::uint8_t port) const {
  Release();
  return ports_[port].received.size();
}

std::size_t FakeSerialPeer::Scheduled(std::uint8_t port) const {
  Release();
  return static_cast<std::size_t>(std::count_if(
      scheduled_.begin(), scheduled_.end(), [port](const Timed& e) { return e.port == port; }));
}

void FakeSerialPeer::Release() const {
  const std::uint64_t now = Now();
  while (!scheduled_.empty() && scheduled_.front().atMs <= now) {
    ports_[scheduled_.front().port].received.push_back(scheduled_.front().byte);
    scheduled_.pop_front();
  }
}

std::uint16_t FakeSerialPeer::Status(const Port& p) const {
  if (!p.served) return 0;
  return static_cast<std::uint16_t>(kStatusReadyToSend |
                                    (p.received.empty() ? 0 : kStatusReceiveWaiting));
}

void FakeSerialPeer::Record(PeerEventKind kind, std::uint8_t port, std::uint8_t byte) {
  events_.push_back(PeerEvent{kind, port, byte, Now()});
}

std::uint16_t FakeSerialPeer::Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) {
  ++callCounts_[ah];
  const auto portNo = static_cast<std::uint8_t>(dx & 0xFF);
  Port& p = ports_[portNo];
  Release();
  switch (ah) {
    case kFnProbe:
      return p.served ? kProbeAnswer : 0;
    case kFnStatus:
      return Status(p);
    case kFnRead: {
      if (!p.served || p.received.empty()) return Status(p);
      const std::uint8_t byte = p.received.front();
      p.received.pop_front();
      return static_cast<std::uint16_t>((Status(p) & 0xFF00) | byte);
    }
    case kFnWrite: {
      p.sent.push_back(static_cast<char>(al));
      Record(PeerEventKind::kWrite, portNo, al);
      for (const Rule& rule : rules_) {
        if (rule.port != portNo || !p.sent.ends_with(rule.after)) continue;
        if (rule.delayMs == 0) {
          Feed(portNo, rule.answer);
        } else {
          FeedAt(Now() + rule.delayMs, portNo, rule.answer);
        }
      }
      if (responder_) responder_(*this, portNo, al);
      return static_cast<std::uint16_t>((ah << 8) | al);
    }
    case kFnHold:
      Record(PeerEventKind::kHold, portNo, 0);
      return 0;
    case kFnResume:
      Record(PeerEventKind::kResume, portNo, 0);
      return 0;
    case kFnRate:
      Record(PeerEventKind::kRate, portNo, al);
      return 0;
    default:  // 7 and every higher code: a break
      Record(PeerEventKind::kBreak, portNo, 0);
      return 0;
  }
}

long FakeSerialPeer::WriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n) {
  if (Now() < holdUntil_[port]) return 0;
  return Int14::WriteBlock(port, data, n);
}

void FakeSerialPeer::WaitRoom(std::uint8_t port, int /*extraFd*/, int timeoutMs) {
  const std::uint64_t now = Now();
  if (now >= holdUntil_[port] || !advance_) return;
  std::uint64_t step = holdUntil_[port] - now;
  if (timeoutMs >= 0) step = std::min(step, static_cast<std::uint64_t>(timeoutMs));
  if (step > 0) advance_(step);
  Release();
}

void FakeSerialPeer::WaitInput(int /*extraFd*/, int timeoutMs) {
  ++waits_;
  Release();
  for (const Port& p : ports_) {
    if (p.served && !p.received.empty()) return;
  }
  if (timeoutMs == 0 || !advance_) return;
  // A wait without a limit goes to the next scheduled byte; with none there
  // it returns, since nothing would ever end it.
  std::uint64_t step = timeoutMs > 0 ? static_cast<std::uint64_t>(timeoutMs) : UINT64_MAX;
  const std::uint64_t now = Now();
  for (const Timed& e : scheduled_) {
    if (!ports_[e.port].served) continue;
    if (e.atMs > now) step = std::min(step, e.atMs - now);
    break;
  }
  if (otherInput_) {
    if (const std::optional<std::uint64_t> key = otherInput_()) {
      step = std::min(step, *key > now ? *key - now : 0);
    }
  }
  if (step == 0) return;
  if (step == UINT64_MAX) return;
  advance_(step);
  Release();
}

}  // namespace int14
