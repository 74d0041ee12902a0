#include "ax25/data_link.h"

#include <algorithm>

namespace ax25 {

namespace {

// A T1 of one retry is SRT doubled this many times at most before kMaxT1.
constexpr std::uint8_t kMaxBackoffShift = 4;
// SRT follows each measured round trip by one eighth.
constexpr Micros kSrtWeight = 8;

bool IsSupervisory(FrameType t) {
  return t == FrameType::kRr || t == FrameType::kRnr || t == FrameType::kRej;
}

bool IsConnectRequest(FrameType t) { return t == FrameType::kSabm || t == FrameType::kSabme; }

}  // namespace

bool ReachedStation(const Frame& f, const Address& station) {
  if (!(f.destination == station)) return false;
  for (std::size_t i = 0; i < f.path.count; ++i) {
    if (!f.path.digis[i].repeated) return false;
  }
  return true;
}

void DataLink::SetParams(const LinkParams& params) {
  params_ = params;
  const std::uint8_t maxWindow = params_.modulo == Modulo::k128 ? 127 : 7;
  params_.window = std::clamp<std::uint8_t>(params_.window, 1, maxWindow);
  params_.pacLen = std::clamp<std::size_t>(params_.pacLen, 1, kMaxInfo);
}

Modulo DataLink::ModuloFor(const Address& from) const {
  return state_ != LinkState::kDisconnected && from == peer_ ? modulo_ : Modulo::k8;
}

std::size_t DataLink::Outstanding() const {
  std::size_t n = sendQueue_.Size();
  for (std::uint8_t s = va_; s != vNew_; s = static_cast<std::uint8_t>((s + 1) & Mask())) {
    n += segments_[s].length;
  }
  return n;
}

void DataLink::Queue(FrameType type, bool command, bool pollFinal) {
  // Only answers wait here, and a newer one says all an older one did.
  controls_.PushDroppingOldest({type, command, pollFinal});
}

void DataLink::Emit(LinkEventKind kind) {
  events_.PushDroppingOldest({kind, peer_});
}

void DataLink::ResetVariables() {
  vs_ = va_ = vNew_ = vr_ = 0;
  rc_ = 0;
  peerBusy_ = rejectSent_ = ackPending_ = retransmitted_ = false;
  nrSent_ = 0;
  t1_ = t2_ = t3_ = kNever;
}

void DataLink::Down(LinkEventKind kind) {
  state_ = LinkState::kDisconnected;
  ResetVariables();
  sendQueue_.Clear();
  disconnectPending_ = false;
  Emit(kind);
}

Micros DataLink::T1Duration() const {
  const Micros base = std::max<Micros>(2 * srt_, kMinT1);
  return std::min<Micros>(base << std::min(rc_, kMaxBackoffShift), kMaxT1);
}

void DataLink::StartT1(Micros now) {
  t1Started_ = now;
  t1_ = now + T1Duration();
}

void DataLink::RestartT3(Micros now) { t3_ = params_.check == 0 ? kNever : now + params_.check; }

void DataLink::Establish(Micros now) {
  ResetVariables();
  Queue(modulo_ == Modulo::k128 ? FrameType::kSabme : FrameType::kSabm, true, true);
  state_ = LinkState::kAwaitingConnection;
  StartT1(now);
}

void DataLink::Release(Micros now) {
  sendQueue_.Clear();
  disconnectPending_ = false;
  t2_ = t3_ = kNever;
  rc_ = 0;
  Queue(FrameType::kDisc, true, true);
  state_ = LinkState::kAwaitingRelease;
  StartT1(now);
}

void DataLink::Connect(const Address& remote, const Path& via, Micros now) {
  if (state_ != LinkState::kDisconnected) return;
  peer_ = remote;
  path_ = via;
  for (std::size_t i = 0; i < path_.count; ++i) path_.digis[i].repeated = false;
  modulo_ = params_.modulo;
  triedWide_ = modulo_ == Modulo::k128;
  // Each digipeater adds a hop each way.
  srt_ = params_.frack * (2 * path_.count + 1) / 2;
  Establish(now);
}

void DataLink::Disconnect(Micros now) {
  switch (state_) {
    case LinkState::kDisconnected:
    case LinkState::kAwaitingRelease:
      return;
    case LinkState::kAwaitingConnection:
      controls_.Clear();
      Down(LinkEventKind::kDisconnected);
      return;
    case LinkState::kConnected:
    case LinkState::kTimerRecovery:
      if (disconnectPending_ || Outstanding() == 0) {
        Release(now);
      } else {
        disconnectPending_ = true;
      }
      return;
  }
}

std::size_t DataLink::Send(const std::uint8_t* data, std::size_t n) {
  if (!Linked() || disconnectPending_) return 0;
  return sendQueue_.Write(data, n);
}

void DataLink::AnswerConnect(const Frame& f, Micros now) {
  modulo_ = f.type == FrameType::kSabme ? Modulo::k128 : Modulo::k8;
  Queue(FrameType::kUa, false, f.pollFinal);
  ResetVariables();
  state_ = LinkState::kConnected;
  RestartT3(now);
}

void DataLink::TakeReplyPath(const Frame& f) {
  peer_ = f.source;
  Frame reply;
  ReplyAddresses(f, reply);
  path_ = reply.path;
}

void DataLink::AcceptConnect(const Frame& f, Micros now) {
  TakeReplyPath(f);
  srt_ = params_.frack * (2 * path_.count + 1) / 2;
  sendQueue_.Clear();
  disconnectPending_ = false;
  AnswerConnect(f, now);
}

void DataLink::Receive(const Frame& f, Micros now) {
  if (state_ != LinkState::kDisconnected && !(f.source == peer_)) {
    // Another station while this one is linked: a connect is refused as
    // busy, anything else is not for this link.
    if (IsConnectRequest(f.type) || (f.command && f.pollFinal && f.type != FrameType::kUi)) {
      busyAnswer_ = f;
      busyAnswerPending_ = true;
    }
    return;
  }
  if (f.type == FrameType::kUi) return;  // unproto frames are the monitor's
  switch (state_) {
    case LinkState::kDisconnected:
      ReceiveDisconnected(f, now);
      break;
    case LinkState::kAwaitingConnection:
      ReceiveAwaitingConnection(f, now);
      break;
    case LinkState::kConnected:
    case LinkState::kTimerRecovery:
      ReceiveLinked(f, now);
      break;
    case LinkState::kAwaitingRelease:
      ReceiveAwaitingRelease(f, now);
      break;
  }
}

void DataLink::ReceiveDisconnected(const Frame& f, Micros now) {
  if (IsConnectRequest(f.type)) {
    AcceptConnect(f, now);
    Emit(LinkEventKind::kIncomingConnect);
    return;
  }
  // Every other command is answered DM, so the sender stops; responses are
  // dropped.
  if (f.command) {
    TakeReplyPath(f);
    Queue(FrameType::kDm, false, f.pollFinal);
  }
}

void DataLink::ReceiveAwaitingConnection(const Frame& f, Micros now) {
  switch (f.type) {
    case FrameType::kSabm:
    case FrameType::kSabme:
      // Both called at once: answer and take the link.
      AnswerConnect(f, now);
      Emit(LinkEventKind::kConnected);
      return;
    case FrameType::kDisc:
      Queue(FrameType::kDm, false, f.pollFinal);
      return;
    case FrameType::kUa:
      if (!f.pollFinal) return;
      if (!retransmitted_ && rc_ == 0) srt_ = (now - t1Started_);
      ResetVariables();
      state_ = LinkState::kConnected;
      RestartT3(now);
      Emit(LinkEventKind::kConnected);
      return;
    case FrameType::kDm:
      if (!f.pollFinal) return;
      if (triedWide_ && modulo_ == Modulo::k128) {
        modulo_ = Modulo::k8;  // an older station: ask again in modulo 8
        Establish(now);
        return;
      }
      controls_.Clear();
      Down(LinkEventKind::kBusy);
      return;
    default:
      return;
  }
}

void DataLink::ReceiveAwaitingRelease(const Frame& f, Micros) {
  switch (f.type) {
    case FrameType::kSabm:
    case FrameType::kSabme:
      Queue(FrameType::kDm, false, f.pollFinal);
      return;
    case FrameType::kDisc:
      Queue(FrameType::kUa, false, f.pollFinal);
      Down(LinkEventKind::kDisconnected);
      return;
    case FrameType::kUa:
    case FrameType::kDm:
      if (f.pollFinal) Down(LinkEventKind::kDisconnected);
      return;
    default:
      if (f.command && f.pollFinal) Queue(FrameType::kDm, false, true);
      return;
  }
}

bool DataLink::Acknowledge(std::uint8_t nr, Micros now) {
  if (Distance(va_, nr) > Distance(va_, vNew_)) return false;
  if (nr != va_) {
    // The round trip counts when the oldest frame went out once.
    if (!retransmitted_ && t1_ != kNever && nr == vNew_) {
      const Micros rtt = now - t1Started_;
      srt_ = (srt_ * (kSrtWeight - 1) + rtt) / kSrtWeight;
    }
    va_ = nr;
    if (Distance(va_, vs_) > Distance(va_, vNew_)) vs_ = va_;
    // In timer recovery only the answer to the poll ends the cycle.
    if (state_ != LinkState::kConnected) return true;
    rc_ = 0;
    if (va_ == vNew_) {
      retransmitted_ = false;
      StopT1();
      RestartT3(now);
    } else {
      StartT1(now);
    }
  }
  return true;
}

void DataLink::Enquire(Micros now) {
  Queue(ownBusy_ ? FrameType::kRnr : FrameType::kRr, true, true);
  ackPending_ = false;
  t2_ = kNever;
  StartT1(now);
}

void DataLink::ReceiveLinked(const Frame& f, Micros now) {
  switch (f.type) {
    case FrameType::kSabm:
    case FrameType::kSabme:
      // The peer started the link again: answer, from a fresh state.
      sendQueue_.Clear();
      AnswerConnect(f, now);
      return;
    case FrameType::kDisc:
      Queue(FrameType::kUa, false, f.pollFinal);
      Down(LinkEventKind::kDisconnected);
      return;
    case FrameType::kDm:
      Down(LinkEventKind::kDisconnected);
      return;
    case FrameType::kFrmr:
      Establish(now);
      return;
    case FrameType::kUa:
    case FrameType::kUi:
      return;
    case FrameType::kI:
      ReceiveInformation(f, now);
      break;
    case FrameType::kRr:
    case FrameType::kRnr:
    case FrameType::kRej:
      peerBusy_ = f.type == FrameType::kRnr;
      if (f.command && f.pollFinal) {
        Queue(ownBusy_ ? FrameType::kRnr : FrameType::kRr, false, true);
        ackPending_ = false;
        t2_ = kNever;
      }
      break;
  }
  if (!IsSupervisory(f.type) && f.type != FrameType::kI) return;
  if (!Acknowledge(f.nr, now)) {
    Establish(now);  // an N(R) outside the window: start the link again
    return;
  }
  const bool finalAnswer = !f.command && f.pollFinal;
  if (state_ == LinkState::kTimerRecovery && finalAnswer) {
    // The answer to our enquiry: what it does not acknowledge goes again.
    state_ = LinkState::kConnected;
    if (vs_ != va_ || va_ != vNew_) {
      vs_ = va_;
      retransmitted_ = true;
    }
    if (va_ == vNew_) {
      StopT1();
      RestartT3(now);
    } else {
      StartT1(now);
    }
  } else if (f.type == FrameType::kRej && state_ == LinkState::kConnected) {
    vs_ = va_;
    if (va_ != vNew_) {
      retransmitted_ = true;
      StartT1(now);
    }
  }
  if (peerBusy_ && state_ == LinkState::kConnected && t1_ == kNever) {
    StartT1(now);  // poll a busy peer until it clears
  }
}

void DataLink::ReceiveInformation(const Frame& f, Micros now) {
  if (ownBusy_) {
    if (f.pollFinal) Queue(FrameType::kRnr, false, true);
    return;
  }
  if (f.ns == vr_) {
    if (f.infoLength > received_.Room()) {
      ownBusy_ = true;
      Queue(FrameType::kRnr, false, f.pollFinal);
      return;
    }
    received_.Write(f.info.data(), f.infoLength);
    vr_ = static_cast<std::uint8_t>((vr_ + 1) & Mask());
    rejectSent_ = false;
    UpdateOwnBusy();
    // A window's worth unacknowledged: a peer with our window sends no more
    // until it hears, so waiting out T2 would only idle the channel.
    const bool windowFull = Distance(nrSent_, vr_) >= params_.window;
    if (f.pollFinal || ownBusy_ || windowFull) {
      Queue(ownBusy_ ? FrameType::kRnr : FrameType::kRr, false, f.pollFinal);
      nrSent_ = vr_;  // as good as sent: the next window counts from here
      ackPending_ = false;
      t2_ = kNever;
    } else {
      ackPending_ = true;
      t2_ = now + params_.respTime;  // each frame of a burst moves it on
    }
    return;
  }
  if (!rejectSent_) {
    rejectSent_ = true;
    Queue(FrameType::kRej, false, f.pollFinal);
    ackPending_ = false;
    t2_ = kNever;
  } else if (f.pollFinal) {
    Queue(FrameType::kRr, false, true);
  }
}

void DataLink::UpdateOwnBusy() {
  if (!ownBusy_ && received_.Room() < kMaxInfo) {
    ownBusy_ = true;
  } else if (ownBusy_ && received_.Room() >= kReceiveBytes / 2) {
    ownBusy_ = false;
    if (Linked()) Queue(FrameType::kRr, false, false);  // ready again
  }
}

std::size_t DataLink::ReadReceived(std::uint8_t* out, std::size_t capacity) {
  const std::size_t n = received_.Read(out, capacity);
  UpdateOwnBusy();
  return n;
}

void DataLink::T1Expired(Micros now) {
  t1_ = kNever;
  switch (state_) {
    case LinkState::kDisconnected:
      return;
    case LinkState::kAwaitingConnection:
      if (TriesUsedUp()) {
        controls_.Clear();
        Down(LinkEventKind::kRetryExceeded);
        return;
      }
      ++rc_;
      retransmitted_ = true;
      Queue(modulo_ == Modulo::k128 ? FrameType::kSabme : FrameType::kSabm, true, true);
      t1Started_ = now;
      t1_ = now + T1Duration();
      return;
    case LinkState::kAwaitingRelease:
      if (TriesUsedUp()) {
        Down(LinkEventKind::kRetryExceeded);
        return;
      }
      ++rc_;
      Queue(FrameType::kDisc, true, true);
      t1Started_ = now;
      t1_ = now + T1Duration();
      return;
    case LinkState::kConnected:
      // The answer is later than the estimate allows: the frames wait longer
      // than it knows (in a KISS TNC's queue, on a slow channel), and no
      // round trip of a repeated frame may correct it, so it grows here;
      // a clean round trip brings it down again.
      srt_ = std::min<Micros>(2 * srt_, kMaxT1 / 2);
      rc_ = 0;
      state_ = LinkState::kTimerRecovery;
      retransmitted_ = true;
      Enquire(now);
      return;
    case LinkState::kTimerRecovery:
      if (TriesUsedUp()) {
        Queue(FrameType::kDm, false, false);
        Down(LinkEventKind::kRetryExceeded);
        return;
      }
      ++rc_;
      Enquire(now);
      return;
  }
}

void DataLink::Tick(Micros now) {
  if (t1_ != kNever && now >= t1_) T1Expired(now);
  if (t3_ != kNever && now >= t3_) {
    t3_ = kNever;
    if (state_ == LinkState::kConnected && t1_ == kNever) {
      rc_ = 0;
      state_ = LinkState::kTimerRecovery;
      Enquire(now);
    }
  }
  if (t2_ != kNever && now >= t2_) {
    t2_ = kNever;
    if (ackPending_ && Linked()) {
      ackPending_ = false;
      Queue(ownBusy_ ? FrameType::kRnr : FrameType::kRr, false, false);
    }
  }
  if (disconnectPending_ && state_ == LinkState::kConnected && Outstanding() == 0) Release(now);
}

Micros DataLink::NextDeadline() const {
  Micros next = std::min({t1_, t2_, t3_});
  return next;
}

bool DataLink::SendableSegment() const {
  if (state_ != LinkState::kConnected || peerBusy_) return false;
  // The window asked for may be wider than the modulo the link runs in (a
  // modulo 8 peer): sequence numbers must never wrap onto unacknowledged ones.
  const std::uint8_t window = modulo_ == Modulo::k128 ? params_.window : std::min<std::uint8_t>(params_.window, 7);
  if (Distance(va_, vs_) >= window) return false;
  return vs_ != vNew_ || !sendQueue_.Empty();
}

bool DataLink::NextFrame(Frame& out, Micros now) {
  if (busyAnswerPending_) {
    busyAnswerPending_ = false;
    ReplyAddresses(busyAnswer_, out);
    out.command = false;
    out.type = FrameType::kDm;
    out.pollFinal = busyAnswer_.pollFinal;
    out.infoLength = 0;
    return true;
  }
  if (controls_.Empty() && !SendableSegment()) {
    if (disconnectPending_ && state_ == LinkState::kConnected && Outstanding() == 0) {
      Release(now);
    } else {
      return false;
    }
  }
  out.destination = peer_;
  out.source = local_;
  out.path = path_;
  out.infoLength = 0;
  out.ns = 0;
  out.nr = vr_;
  Control c;
  if (controls_.Pop(c)) {
    out.type = c.type;
    out.command = c.command;
    out.pollFinal = c.pollFinal;
    if (IsSupervisory(c.type)) nrSent_ = vr_;  // U frames carry no N(R)
    return true;
  }
  Segment& segment = segments_[vs_];
  if (vs_ == vNew_) {
    segment.length = sendQueue_.Read(segment.data.data(), params_.pacLen);
    vNew_ = static_cast<std::uint8_t>((vNew_ + 1) & Mask());
  }
  out.type = FrameType::kI;
  out.command = true;
  out.pollFinal = false;
  out.ns = vs_;
  nrSent_ = vr_;
  out.pid = kPidNoLayer3;
  std::copy_n(segment.data.data(), segment.length, out.info.data());
  out.infoLength = segment.length;
  vs_ = static_cast<std::uint8_t>((vs_ + 1) & Mask());
  ackPending_ = false;
  t2_ = kNever;
  if (t1_ == kNever) StartT1(now);
  t3_ = kNever;
  return true;
}

bool DataLink::NextEvent(LinkEvent& out) {
  return events_.Pop(out);
}

}  // namespace ax25
