#include "ax25/agw_client.h"

#include <algorithm>
#include <string_view>

#include "common/take_front.h"

namespace ax25 {

namespace {

// The program's text in a C frame says which way the link was made; its
// text in a d frame whether the link was given up after its retries.
constexpr std::string_view kIncomingText = "CONNECTED To";
constexpr std::string_view kRetryText = "RETRYOUT";
// Raw monitoring (kAgwRawFrames): each raw frame is a KISS command byte and the frame.
constexpr std::size_t kRawPrefix = 1;
// Answers of the program to a register request: one byte, 1 for done.
constexpr std::uint8_t kRegisterDone = 1;

// The digipeaters of a v or V frame: their count, then each call in ten
// bytes. Returns the bytes written, kDigisBytes at the most.
constexpr std::size_t kDigisBytes = 1 + kMaxDigis * kAgwCallBytes;
std::size_t PutDigipeaters(const Path& via, std::uint8_t* out) {
  out[0] = via.count;
  for (std::size_t i = 0; i < via.count; ++i) {
    const vexal::Text<9> call = FormatAddress(via.digis[i].address);
    std::copy_n(call.Data(), call.Length(), out + 1 + i * kAgwCallBytes);
  }
  return 1 + via.count * kAgwCallBytes;
}

bool Contains(const AgwFrame& f, std::string_view text) {
  const std::string_view data(reinterpret_cast<const char*>(f.data), f.header.dataLength);
  return data.find(text) != std::string_view::npos;
}

}  // namespace

void AgwClient::SetPacLen(std::size_t pacLen) { pacLen_ = std::clamp<std::size_t>(pacLen, 1, kMaxInfo); }

void AgwClient::SetWindow(std::uint32_t frames) { window_ = std::clamp<std::uint32_t>(frames, 1, 127); }

bool AgwClient::Put(char kind, const Address* to, const std::uint8_t* data, std::size_t n) {
  const vexal::Text<9> from = FormatAddress(local_);
  const vexal::Text<9> dest = to != nullptr ? FormatAddress(*to) : vexal::Text<9>();
  const std::size_t k = AgwEncode(port_, kind, kPidNoLayer3, from.View(), dest.View(), data, n,
                                  out_.data() + outCount_, out_.size() - outCount_);
  outCount_ += k;
  return k != 0;
}

void AgwClient::Emit(AgwEventKind kind) { events_.PushDroppingOldest({kind, peer_}); }

void AgwClient::SetLocal(const Address& local) {
  if (local == local_) return;
  if (started_) Put(kAgwUnregister, nullptr, nullptr, 0);
  local_ = local;
  if (started_) Put(kAgwRegister, nullptr, nullptr, 0);
}

void AgwClient::Start() {
  started_ = true;
  reader_.Reset();
  outCount_ = 0;
  linked_ = connecting_ = disconnectPending_ = false;
  ahead_ = 0;
  askedOutstanding_ = false;
  sendQueue_.Clear();
  Put(kAgwRegister, nullptr, nullptr, 0);
  Put(kAgwRawFrames, nullptr, nullptr, 0);  // the first turns raw frames on (a second one would turn them off)
}

void AgwClient::Connect(const Address& to, const Path& via) {
  if (linked_ || connecting_) return;
  peer_ = to;
  connecting_ = true;
  if (via.count == 0) {
    Put(kAgwConnect, &to, nullptr, 0);
    return;
  }
  std::array<std::uint8_t, kDigisBytes> calls{};
  Put(kAgwConnectVia, &to, calls.data(), PutDigipeaters(via, calls.data()));
}

void AgwClient::Disconnect() {
  if (!linked_ && !connecting_) return;
  if (linked_ && (!sendQueue_.Empty() || ahead_ != 0)) {
    disconnectPending_ = true;
    return;
  }
  Put(kAgwDisconnect, &peer_, nullptr, 0);
}

std::size_t AgwClient::Send(const std::uint8_t* data, std::size_t n) {
  if (!linked_ || disconnectPending_) return 0;
  return sendQueue_.Write(data, n);
}

void AgwClient::SendUnproto(const Address& to, const Path& via, const std::uint8_t* data,
                            std::size_t n) {
  n = std::min(n, kMaxInfo);
  if (via.count == 0) {
    Put(kAgwUnproto, &to, data, n);
    return;
  }
  std::array<std::uint8_t, kDigisBytes + kMaxInfo> body{};
  const std::size_t at = PutDigipeaters(via, body.data());
  std::copy_n(data, n, body.data() + at);
  Put(kAgwUnprotoVia, &to, body.data(), at + n);
}

void AgwClient::Take(const AgwFrame& f, Micros now) {
  Address from;
  const bool hasFrom = ParseAddress(f.header.callFrom.View(), from);
  switch (f.header.kind) {
    case kAgwRegister:
      Emit(f.header.dataLength >= 1 && f.data[0] == kRegisterDone ? AgwEventKind::kRegistered
                                                                   : AgwEventKind::kRefused);
      return;
    case kAgwConnect:
      if (linked_ && hasFrom && !(from == peer_)) {
        Put(kAgwDisconnect, &from, nullptr, 0);  // one link at a time: a second caller is sent away
        return;
      }
      if (hasFrom) peer_ = from;
      linked_ = true;
      connecting_ = false;
      ahead_ = 0;
      Emit(Contains(f, kIncomingText) ? AgwEventKind::kIncomingConnect : AgwEventKind::kConnected);
      return;
    case kAgwDisconnect:
      if ((!linked_ && !connecting_) || (hasFrom && !(from == peer_))) return;
      linked_ = connecting_ = disconnectPending_ = false;
      sendQueue_.Clear();
      nextPoll_ = kNever;
      Emit(Contains(f, kRetryText) ? AgwEventKind::kRetryExceeded : AgwEventKind::kDisconnected);
      return;
    case kAgwData:
      if (!linked_ || (hasFrom && !(from == peer_))) return;
      received_.Write(f.data, f.header.dataLength);
      return;
    case kAgwOutstanding:
      if (f.header.dataLength >= 4) {
        ahead_ = AgwReadU32(f.data);
      }
      askedOutstanding_ = false;
      if (linked_ && ahead_ != 0) nextPoll_ = now + kOutstandingPoll;
      return;
    case kAgwRawFrame:
      if (f.header.dataLength > kRawPrefix &&
          DecodeFrame(f.data + kRawPrefix, f.header.dataLength - kRawPrefix, Modulo::k8,
                      scratch_)) {
        heard_.PushDroppingOldest(scratch_);
      }
      return;
    default:
      return;  // versions, port lists, text monitoring: nothing for the station
  }
}

std::size_t AgwClient::FromLine(const std::uint8_t* data, std::size_t n, Micros now) {
  std::size_t at = 0;
  while (at < n && !reader_.Failed() && received_.Room() >= kAgwMaxData) {
    AgwFrame f;
    bool ready = false;
    at += reader_.Feed(data + at, n - at, f, ready);
    if (ready) Take(f, now);
  }
  PumpData(now);
  return at;
}

void AgwClient::PumpData(Micros now) {
  std::array<std::uint8_t, kMaxInfo> chunk;
  while (linked_ && !sendQueue_.Empty() && ahead_ < FramesAhead() &&
         out_.size() - outCount_ >= kAgwHeaderBytes + kMaxInfo) {
    // A frame shorter than PACLEN waits while the program holds a window:
    // it could not go on the air before an acknowledgement anyway, and the
    // rest of its data may come meanwhile, so the window is not spent on a
    // short frame.
    if (sendQueue_.Size() < pacLen_ && ahead_ >= window_) break;
    const std::size_t k = sendQueue_.Read(chunk.data(), pacLen_);
    Put(kAgwData, &peer_, chunk.data(), k);
    ++ahead_;
  }
  if (linked_ && ahead_ != 0 && !askedOutstanding_ && nextPoll_ == kNever) nextPoll_ = now;
  if (nextPoll_ != kNever && now >= nextPoll_ && !askedOutstanding_) {
    nextPoll_ = kNever;
    askedOutstanding_ = Put(kAgwOutstanding, &peer_, nullptr, 0);
  }
  if (disconnectPending_ && sendQueue_.Empty() && ahead_ == 0) {
    disconnectPending_ = false;
    Put(kAgwDisconnect, &peer_, nullptr, 0);
  }
}

void AgwClient::Tick(Micros now) { PumpData(now); }

Micros AgwClient::NextDeadline() const { return askedOutstanding_ ? kNever : nextPoll_; }

std::size_t AgwClient::TakeLineOutput(std::uint8_t* out, std::size_t capacity) {
  return vexal::TakeFront(out_.data(), outCount_, out, capacity);
}

bool AgwClient::NextEvent(AgwEvent& out) { return events_.Pop(out); }

std::size_t AgwClient::ReadReceived(std::uint8_t* out, std::size_t capacity) {
  return received_.Read(out, capacity);
}

bool AgwClient::NextHeard(Frame& out) { return heard_.Pop(out); }

}  // namespace ax25
