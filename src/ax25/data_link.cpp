#include "ax25/data_link.h"

#include <algorithm>

namespace ax25 {

namespace {

// SRT follows each measured round trip by one eighth.
constexpr Micros kSrtWeight = 8;
// Flags and FCS around a frame's bytes on the air, and the bytes of the
// address and control fields of a frame without digipeaters.
constexpr std::size_t kFramingBytes = 4;
constexpr std::size_t kHeaderBytes = 2 * kAddressBytes + 3;
// T2 is this many quarters of the longest frame's airtime: the frames of
// one transmission follow each other with no gap at all.
constexpr Micros kT2Quarters = 5;
// How late a frame may reach us after the one before it in the same
// transmission (the modem's decoding, the KISS line).
constexpr Micros kArrivalJitter = 20 * kMicrosPerMs;
// How long after an RR that leaves our last frames unacknowledged another
// answer may still follow (beyond two RRs' airtime).
constexpr Micros kTailWait = 50 * kMicrosPerMs;
// The longest a window of our frames keeps the channel once the link has
// seen frames lost (at 1200 bit/s five frames of 256 bytes; at 9600 forty).
// A longer transmission costs more when it is lost, and outlasts the
// patience of a peer whose T1 runs while it listens (N2 polls of a few
// seconds each): its polls, and our answers queued behind our frames, join
// that lost transmission until the peer gives up. Before any loss the
// limit is twice as long (ten such frames at 1200 bit/s), as each
// transmission pays a turn-round; a window of a minute on the air is lost
// for good when the first loss falls on it.
constexpr Micros kMaxTransmission = 10 * kMicrosPerSecond;
constexpr Micros kMaxCleanTransmission = 20 * kMicrosPerSecond;
// Frames of our own the modem is taken to hold at most (airEnd_).
constexpr Micros kQueuedFramesMax = 128;
// REJs after silence for one N(R) at most.
constexpr std::uint8_t kSilenceRejects = 3;
// How often an unanswered XID offer is made.
constexpr std::uint8_t kXidTries = 3;

bool IsConnectRequest(FrameType t) { return t == FrameType::kSabm || t == FrameType::kSabme; }

// A smoothed time, as SRT is; 0 stands for "not measured yet", so the first
// sample is taken whole (and is never 0 itself).
Micros Smoothed(Micros average, Micros sample) {
  if (average == 0) return std::max<Micros>(sample, 1);
  return (average * (kSrtWeight - 1) + sample) / kSrtWeight;
}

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
  // A smaller window holds at once; a wider one from the next connect.
  window_ = state_ == LinkState::kDisconnected ? params_.window : std::min(window_, params_.window);
}

Modulo DataLink::ModuloFor(const Address& from) const {
  return state_ != LinkState::kDisconnected && from == peer_ ? modulo_ : Modulo::k8;
}

std::size_t DataLink::Outstanding() const {
  std::size_t n = sendQueue_.Size();
  for (std::uint8_t s = va_; s != firstUnsentNs_; s = Next(s)) n += segments_[s].length;
  return n;
}

Micros DataLink::Airtime(std::size_t bytes) const {
  if (params_.bitRate == 0) return 0;
  return static_cast<Micros>((bytes + kFramingBytes) * 8) * kMicrosPerSecond / params_.bitRate;
}

// ---- what goes out ----

void DataLink::Queue(FrameType type, bool command, bool pollFinal, Micros now, std::uint8_t ns) {
  pending_.PushDroppingOldest({type, command, pollFinal, ns});
  std::size_t bytes = kHeaderBytes + path_.count * kAddressBytes;
  if (type == FrameType::kI) bytes += 1 + segments_[ns].length;
  if (type == FrameType::kXid) bytes += xidLength_;
  // The estimate stays within a modulo-128 window of the longest frames
  // ahead: frames queued again while copies still wait in the modem are no
  // reason for T1 to wait minutes.
  airEnd_ = std::min(std::max(airEnd_, now) + Airtime(bytes),
                     now + kQueuedFramesMax * Airtime(kMaxFrameBytes));
}

void DataLink::QueueSupervisory(FrameType type, bool command, bool pollFinal, Micros now) {
  Queue(type, command, pollFinal, now);
  nrSent_ = vr_;
  ackPending_ = false;
  t2_ = kNever;
}

void DataLink::QueueXid(bool command, Micros now) {
  // An offer says what we take; an answer the lesser of both, as agreed.
  XidParams offer = XidDefaults(modulo_);
  offer.srej = command ? modulo_ == Modulo::k128 : srej_;
  offer.window = command ? params_.window : window_;
  offer.infoBytes = static_cast<std::uint16_t>(kMaxInfo);
  offer.t1Ms = static_cast<std::uint16_t>(std::min<Micros>(params_.frack / kMicrosPerMs, 60000));
  offer.retries = params_.retries;
  xidLength_ = WriteXid(offer, xid_.data());
  Queue(FrameType::kXid, command, true, now);
}

void DataLink::Emit(LinkEventKind kind) {
  events_.PushDroppingOldest({kind, peer_});
}

void DataLink::ClearExceptionConditions() {
  peerBusy_ = rejectSent_ = ackPending_ = tailResent_ = false;
  isHeld_.fill(false);
  srejSent_.fill(false);
}

void DataLink::ResetVariables() {
  vs_ = va_ = firstUnsentNs_ = vr_ = 0;
  rc_ = 0;
  ClearExceptionConditions();
  retransmitted_ = false;
  lossSeen_ = false;
  nrSent_ = 0;
  t1_ = t2_ = t3_ = tailCheck_ = ackCheck_ = answerEnd_ = kNever;
  silenceRejects_ = 0;
}

void DataLink::EndLink(LinkEventKind kind) {
  state_ = LinkState::kDisconnected;
  ResetVariables();
  sendQueue_.Clear();
  disconnectPending_ = false;
  xidPending_ = false;
  Emit(kind);
}

// ---- timers ----

Micros DataLink::SelectT1Value() const {
  // The answer is heard once its last bit is: the longest frame the peer
  // sends (its I frame with the acknowledgement) takes its airtime on top of
  // the round trip. Each further try waits half a T1 longer, not twice as
  // long (the 2.2 SDL's rule): on a lossy channel a poll or its answer is
  // often lost, and doubling soon waits far longer than the channel needs. A
  // slow peer lengthens SRT itself, by the first poll's round trip.
  const Micros least = params_.bitRate != 0 ? kMinT1OnAir : kMinT1;
  const Micros base = std::max<Micros>(2 * srt_, least) + Airtime(longestHeard_);
  const Micros data = std::min<Micros>(base + base * rc_ / 2, kMaxT1);
  // A poll is answered at once by a short frame: once that answer has been
  // timed, a poll waits twice that long, doubling with each retry up to the
  // data's T1 (which holds the peer's turn-round and its longest frame, far
  // more than a lost poll or answer needs), so that a poll lost on a lossy
  // channel is soon made again, and an absent peer is given up on hardly
  // sooner (after two or three tries the doubling meets the data's T1).
  if (state_ != LinkState::kTimerRecovery || pollTurn_ == 0) return data;
  const Micros quick = std::max<Micros>(2 * pollTurn_, least) + Airtime(kHeaderBytes + path_.count * kAddressBytes);
  return std::min<Micros>(quick << std::min<std::uint8_t>(rc_, 16), data);
}

Micros DataLink::T2Value() const {
  const std::size_t ours = kHeaderBytes + path_.count * kAddressBytes + 1 + params_.pacLen;
  const Micros longest = Airtime(std::max(ours, longestHeard_));
  return std::max(params_.respTime, longest * kT2Quarters / 4);
}

void DataLink::StartT1(Micros now) {
  // The answer cannot come before our own transmission is off the air.
  t1Started_ = std::max(now, airEnd_);
  t1Held_ = 0;
  t1_ = t1Started_ + SelectT1Value();
}

Micros DataLink::RoundTrip(Micros now) const {
  // Since T1 started, without the time the channel carried frames (the
  // answer itself, the peer's queued I frames, another station): T1 stands
  // still for those anyway, and adds the peer's longest frame.
  const Micros since = now - std::min(now, t1Started_);
  return since - std::min(t1Held_, since);
}

void DataLink::RestartT3(Micros now) { t3_ = params_.check == 0 ? kNever : now + params_.check; }

void DataLink::ChannelHeard(std::size_t bytes, Micros now) {
  // The frame was on the air for its airtime up to now; frames read from
  // the modem together share that time, which counts once.
  const Micros from = std::max(now - std::min(now, Airtime(std::min(bytes, kMaxFrameBytes))), heardUntil_);
  if (from >= now) return;
  heardUntil_ = now;
  const Micros busy = now - from;
  // The wait for the peer after our answer stands still too.
  if (ackCheck_ != kNever) ackCheck_ = std::min(std::max(ackCheck_, now) + busy, now + busy + kMaxT1);
  // Our own frames not yet off the air were held back by it (the modem
  // waits for a clear channel): they end that much later. T1 stands still
  // meanwhile, and never runs more than a longest T1 past their end or the
  // latest frame heard.
  auto heldBack = [&](Micros& end) {
    if (end > from) end += std::min(busy, end - from);
  };
  heldBack(airEnd_);
  if (t1_ == kNever) return;
  heldBack(t1Started_);
  if (now > t1Started_) t1Held_ += now - std::max(from, t1Started_);
  t1_ = std::min(std::max(t1_, now) + busy, std::max(now, airEnd_) + busy + kMaxT1);
}

// ---- set-up and release ----

void DataLink::EstablishDataLink(Micros now) {
  ResetVariables();
  pending_.Clear();
  srej_ = false;
  xidPending_ = false;
  window_ = std::min<std::uint8_t>(params_.window, modulo_ == Modulo::k128 ? 127 : 7);
  windowAgreed_ = false;
  infoMax_ = kMaxInfo;
  Queue(modulo_ == Modulo::k128 ? FrameType::kSabme : FrameType::kSabm, true, true, now);
  state_ = LinkState::kAwaitingConnection;
  StartT1(now);
}

void DataLink::Release(Micros now) {
  sendQueue_.Clear();
  disconnectPending_ = false;
  t2_ = t3_ = kNever;
  rc_ = 0;
  Queue(FrameType::kDisc, true, true, now);
  state_ = LinkState::kAwaitingRelease;
  StartT1(now);
}

void DataLink::Connected(Micros now) {
  ResetVariables();
  state_ = LinkState::kConnected;
  RestartT3(now);
}

void DataLink::Connect(const Address& remote, const Path& via, Micros now) {
  if (state_ != LinkState::kDisconnected) return;
  peer_ = remote;
  path_ = via;
  for (std::size_t i = 0; i < path_.count; ++i) path_.digis[i].repeated = false;
  modulo_ = params_.modulo;
  sabmeTried_ = modulo_ == Modulo::k128;
  longestHeard_ = 0;
  peerWindow_ = 0;
  peerTurn_ = pollTurn_ = 0;
  ackedEarly_ = false;
  retransmissions_ = polls_ = reacknowledgements_ = 0;
  // Each digipeater adds a hop each way.
  srt_ = params_.frack * (2 * path_.count + 1) / 2;
  EstablishDataLink(now);
}

void DataLink::Disconnect(Micros now) {
  switch (state_) {
    case LinkState::kDisconnected:
    case LinkState::kAwaitingRelease:
      return;
    case LinkState::kAwaitingConnection:
      pending_.Clear();
      EndLink(LinkEventKind::kDisconnected);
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

std::size_t DataLink::Send(const std::uint8_t* data, std::size_t n, Micros now) {
  // A link being set up again (after a reset) keeps what it is given for
  // when it is up.
  const bool takes = Linked() || state_ == LinkState::kAwaitingConnection;
  if (!takes || disconnectPending_) return 0;
  const std::size_t k = sendQueue_.Write(data, n);
  TransmitIFrames(now);
  return k;
}

void DataLink::AnswerConnect(const Frame& f, Micros now) {
  modulo_ = f.type == FrameType::kSabme ? Modulo::k128 : Modulo::k8;
  pending_.Clear();
  srej_ = false;
  xidPending_ = false;
  window_ = std::min<std::uint8_t>(params_.window, modulo_ == Modulo::k128 ? 127 : 7);
  windowAgreed_ = false;
  infoMax_ = kMaxInfo;
  Queue(FrameType::kUa, false, f.pollFinal, now);
  Connected(now);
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
  longestHeard_ = 0;
  peerWindow_ = 0;
  peerTurn_ = pollTurn_ = 0;
  ackedEarly_ = false;
  retransmissions_ = polls_ = reacknowledgements_ = 0;
  sendQueue_.Clear();
  disconnectPending_ = false;
  AnswerConnect(f, now);
}

// ---- what comes in ----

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
  // Sequence numbers beyond the modulus come from no decoded frame.
  if (f.ns > Mask() || f.nr > Mask()) return;
  if (ackCheck_ != kNever || answerEnd_ != kNever) PeerHeardAfterAnswer(f, now);
  const std::size_t bytes = kHeaderBytes + f.path.count * kAddressBytes + 1 + f.infoLength;
  longestHeard_ = std::max(longestHeard_, std::min<std::size_t>(bytes, kMaxFrameBytes));
  switch (state_) {
    case LinkState::kDisconnected: ReceiveDisconnected(f, now); break;
    case LinkState::kAwaitingConnection: ReceiveAwaitingConnection(f, now); break;
    case LinkState::kConnected: ReceiveConnected(f, now); break;
    case LinkState::kTimerRecovery: ReceiveTimerRecovery(f, now); break;
    case LinkState::kAwaitingRelease: ReceiveAwaitingRelease(f, now); break;
  }
  if (disconnectPending_ && state_ == LinkState::kConnected && Outstanding() == 0) Release(now);
  TransmitIFrames(now);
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
    Queue(FrameType::kDm, false, f.pollFinal, now);
  }
}

void DataLink::ReceiveAwaitingConnection(const Frame& f, Micros now) {
  const bool fallBack = sabmeTried_ && modulo_ == Modulo::k128;
  switch (f.type) {
    case FrameType::kSabm:
    case FrameType::kSabme:
      // Both called at once: answer and take the link.
      AnswerConnect(f, now);
      Emit(LinkEventKind::kConnected);
      return;
    case FrameType::kDisc:
      Queue(FrameType::kDm, false, f.pollFinal, now);
      return;
    case FrameType::kUa:
      if (!f.pollFinal) return;
      if (!retransmitted_ && rc_ == 0) srt_ = now > t1Started_ ? now - t1Started_ : 0;
      Connected(now);
      Emit(LinkEventKind::kConnected);
      if (modulo_ == Modulo::k128) {
        // Offer our parameters; data flows meanwhile, with our own window.
        xidPending_ = true;
        xidTries_ = 0;
        QueueXid(true, now);
        StartT1(now);
      }
      return;
    case FrameType::kFrmr:
      // A station that does not know SABME may say so with FRMR.
      if (fallBack) {
        modulo_ = Modulo::k8;
        EstablishDataLink(now);
      }
      return;
    case FrameType::kDm:
      if (!f.pollFinal) return;
      if (fallBack) {
        modulo_ = Modulo::k8;  // an older station: ask again in modulo 8
        EstablishDataLink(now);
        return;
      }
      pending_.Clear();
      EndLink(LinkEventKind::kBusy);
      return;
    default:
      return;
  }
}

void DataLink::ReceiveAwaitingRelease(const Frame& f, Micros now) {
  switch (f.type) {
    case FrameType::kSabm:
    case FrameType::kSabme:
      Queue(FrameType::kDm, false, f.pollFinal, now);
      return;
    case FrameType::kDisc:
      Queue(FrameType::kUa, false, f.pollFinal, now);
      EndLink(LinkEventKind::kDisconnected);
      return;
    case FrameType::kUa:
    case FrameType::kDm:
      if (f.pollFinal) EndLink(LinkEventKind::kDisconnected);
      return;
    default:
      if (f.command && f.pollFinal) Queue(FrameType::kDm, false, true, now);
      return;
  }
}

void DataLink::ReceiveXid(const Frame& f, Micros now) {
  XidParams peer;
  if (!ReadXid(f.info.data(), f.infoLength, modulo_, peer)) peer = XidDefaults(modulo_);
  // The lesser of both offers; selective reject only when both take it.
  srej_ = peer.srej && modulo_ == Modulo::k128;
  window_ = std::min(params_.window, peer.window);
  window_ = std::clamp<std::uint8_t>(window_, 1, modulo_ == Modulo::k128 ? 127 : 7);
  windowAgreed_ = true;
  infoMax_ = std::clamp<std::size_t>(peer.infoBytes, 1, kMaxInfo);
  if (f.command) {
    QueueXid(false, now);
  } else if (xidPending_) {
    xidPending_ = false;
    if (va_ == firstUnsentNs_) {  // T1 ran for the offer alone
      StopT1();
      RestartT3(now);
    }
  }
}

bool DataLink::ReceiveLinkedUnnumbered(const Frame& f, Micros now) {
  switch (f.type) {
    case FrameType::kSabm:
    case FrameType::kSabme:
      // The peer started the link again: answer, from a fresh state.
      sendQueue_.Clear();
      AnswerConnect(f, now);
      return true;
    case FrameType::kDisc:
      pending_.Clear();
      Queue(FrameType::kUa, false, f.pollFinal, now);
      EndLink(LinkEventKind::kDisconnected);
      return true;
    case FrameType::kDm:
      pending_.Clear();
      EndLink(LinkEventKind::kDisconnected);
      return true;
    case FrameType::kFrmr:
      if (xidPending_ && !f.command) {
        // Our XID was not understood: the 2.2 defaults stand.
        xidPending_ = false;
        return true;
      }
      Emit(LinkEventKind::kLinkReset);
      EstablishDataLink(now);
      return true;
    case FrameType::kXid:
      ReceiveXid(f, now);
      return true;
    case FrameType::kUa:
    case FrameType::kUi:
      return true;
    default:
      return false;
  }
}

// ---- the SDL's subroutines ----

void DataLink::TakeAcknowledgement(std::uint8_t nr, Micros now) {
  if (nr == va_) return;
  // The round trip counts when the frames went out once.
  if (!retransmitted_ && t1_ != kNever && nr == firstUnsentNs_ && now >= t1Started_) {
    srt_ = (srt_ * (kSrtWeight - 1) + RoundTrip(now)) / kSrtWeight;
  }
  for (std::uint8_t s = va_; s != nr; s = Next(s)) srejSent_[s] = false;
  va_ = nr;
  if (!Unacknowledged(vs_) && vs_ != firstUnsentNs_) vs_ = va_;
}

void DataLink::CheckIFrameAcked(std::uint8_t nr, Micros now) {
  if (peerBusy_) {
    TakeAcknowledgement(nr, now);
    StartT1(now);  // poll a busy peer until it clears
    return;
  }
  if (nr == firstUnsentNs_) {
    TakeAcknowledgement(nr, now);
    if (!xidPending_) {
      StopT1();
      RestartT3(now);
    }
    rc_ = 0;
    retransmitted_ = false;
  } else if (nr != va_) {
    TakeAcknowledgement(nr, now);
    rc_ = 0;
    StartT1(now);
  }
}

void DataLink::TailLost(std::uint8_t nr, Micros now) {
  // An RR that came after all we sent was on the air and still leaves frames
  // unacknowledged: the peer answered our whole transmission, and the frames
  // from N(R) on never reached it (a peer that lost one in the middle says
  // REJ or SREJ). Unless another answer follows at once (a peer that answers
  // frame by frame), they go again soon, not a T1 later; once for each N(R).
  if (nr == firstUnsentNs_ || now < airEnd_ || (tailResent_ && tailNr_ == nr)) return;
  tailNr_ = nr;
  tailCheck_ = now + 2 * Airtime(kHeaderBytes + path_.count * kAddressBytes) + kTailWait;
}

void DataLink::ResendLostTail(Micros now) {
  tailCheck_ = kNever;
  if (state_ != LinkState::kConnected || va_ != tailNr_ || va_ == firstUnsentNs_ || peerBusy_) return;
  tailResent_ = true;
  InvokeRetransmission(va_);
  StartT1(now);
}

void DataLink::EnquiryResponse(bool finalBit, Micros now) {
  QueueSupervisory(ownBusy_ ? FrameType::kRnr : FrameType::kRr, false, finalBit, now);
}

void DataLink::InvokeRetransmission(std::uint8_t nr) {
  // Every frame from N(R) on goes again, in order (TransmitIFrames).
  if (vs_ != nr) retransmitted_ = lossSeen_ = true;
  vs_ = nr;
}

void DataLink::NrErrorRecovery(Micros now) {
  Emit(LinkEventKind::kLinkReset);
  EstablishDataLink(now);
}

void DataLink::TransmitEnquiry(Micros now) {
  ++polls_;
  QueueSupervisory(ownBusy_ ? FrameType::kRnr : FrameType::kRr, true, true, now);
  StartT1(now);
}

void DataLink::SelectiveRetransmission(std::uint8_t nr, Micros now) {
  if (!Unacknowledged(nr)) return;
  retransmitted_ = lossSeen_ = true;
  ++retransmissions_;
  Queue(FrameType::kI, true, false, now, nr);
  nrSent_ = vr_;
  StartT1(now);
}

// ---- connected ----

void DataLink::ReceiveConnected(const Frame& f, Micros now) {
  if (ReceiveLinkedUnnumbered(f, now)) return;
  if (!NrValid(f.nr)) {
    NrErrorRecovery(now);
    return;
  }
  switch (f.type) {
    case FrameType::kI:
      if (!f.command) return;  // an I frame is always a command
      ReceiveInformation(f, now);
      CheckIFrameAcked(f.nr, now);
      return;
    case FrameType::kRr:
    case FrameType::kRnr:
      peerBusy_ = f.type == FrameType::kRnr;
      if (f.command && f.pollFinal) EnquiryResponse(true, now);
      CheckIFrameAcked(f.nr, now);
      if (f.type == FrameType::kRr && !f.command && !f.pollFinal) TailLost(f.nr, now);
      return;
    case FrameType::kRej:
      peerBusy_ = false;
      if (f.command && f.pollFinal) EnquiryResponse(true, now);
      TakeAcknowledgement(f.nr, now);
      if (va_ == firstUnsentNs_) {
        StopT1();
        RestartT3(now);
      } else {
        InvokeRetransmission(va_);
        StartT1(now);
      }
      return;
    case FrameType::kSrej:
      peerBusy_ = false;
      // With F set it also acknowledges the frames before N(R).
      if (f.pollFinal) TakeAcknowledgement(f.nr, now);
      SelectiveRetransmission(f.nr, now);
      return;
    default:
      return;
  }
}

// ---- timer recovery ----

void DataLink::ReceiveTimerRecovery(const Frame& f, Micros now) {
  if (ReceiveLinkedUnnumbered(f, now)) return;
  if (!NrValid(f.nr)) {
    NrErrorRecovery(now);
    return;
  }
  const bool answer = !f.command && f.pollFinal;
  switch (f.type) {
    case FrameType::kI:
      if (!f.command) return;
      ReceiveInformation(f, now);
      TakeAcknowledgement(f.nr, now);
      RecoveredWithoutAnswer(now);
      return;
    case FrameType::kRr:
    case FrameType::kRnr:
    case FrameType::kRej:
      peerBusy_ = f.type == FrameType::kRnr;
      if (f.command && f.pollFinal) EnquiryResponse(true, now);
      TakeAcknowledgement(f.nr, now);
      if (!answer) {
        RecoveredWithoutAnswer(now);
        return;
      }
      // The answer to our enquiry: what it does not acknowledge goes again.
      // The first poll's round trip is a measurement like any other: a peer
      // slower than SRT said (a KISS TNC's queue, a slow channel) lengthens
      // T1 here.
      if (rc_ == 0 && now >= t1Started_) {
        const Micros turn = RoundTrip(now);
        srt_ = (srt_ * (kSrtWeight - 1) + turn) / kSrtWeight;
        pollTurn_ = Smoothed(pollTurn_, turn);
      }
      state_ = LinkState::kConnected;
      rc_ = 0;
      if (va_ == firstUnsentNs_) {
        StopT1();
        RestartT3(now);
        retransmitted_ = false;
      } else {
        InvokeRetransmission(va_);
        StartT1(now);
      }
      return;
    case FrameType::kSrej:
      peerBusy_ = false;
      if (f.pollFinal) TakeAcknowledgement(f.nr, now);
      SelectiveRetransmission(f.nr, now);
      if (answer) {
        state_ = LinkState::kConnected;
        rc_ = 0;
      }
      return;
    default:
      return;
  }
}

void DataLink::RecoveredWithoutAnswer(Micros now) {
  // The peer, still sending, acknowledged every frame we sent: it lost our
  // poll or we lost its answer, and that answer could tell no more. Waiting
  // for it (a further poll, T1 stood still by the peer's burst) would hold
  // our data back for nothing; its late answer is harmless once connected.
  if (va_ != firstUnsentNs_ || peerBusy_) return;
  state_ = LinkState::kConnected;
  rc_ = 0;
  retransmitted_ = false;
  if (!xidPending_) {
    StopT1();
    RestartT3(now);
  }
}

// ---- received data ----

void DataLink::AcknowledgeReceived(bool finalBit, std::size_t frameBytes, Micros now) {
  // Frames of one transmission follow each other by their airtime.
  const Micros gap = now - std::min(now, lastInfoAt_);
  const bool sameTransmission = gap <= Airtime(frameBytes) * kT2Quarters / 4 + kArrivalJitter;
  lastInfoAt_ = now;
  burstFrames_ = sameTransmission ? static_cast<std::uint8_t>(std::min(burstFrames_ + 1, 127)) : 1;
  // The peer sent on after we answered early: its window is wider than the
  // burst we learnt it from.
  if (ackedEarly_ && sameTransmission) peerWindow_ = 0;
  ackedEarly_ = false;
  // A window's worth unacknowledged: the peer sends no more until it hears,
  // so waiting out T2 would only idle the channel. Its window is the one
  // agreed by XID; without one, the largest transmission it sent before it
  // waited for us (T2 ran out), or ours until then. That may be wider than
  // ours (each end of a modulo-8 link has its own MAXFRAME), up to the
  // modulus.
  const std::uint8_t ours = std::min(window_, params_.window);
  const std::uint8_t widest = modulo_ == Modulo::k128 ? 127 : 7;
  const std::uint8_t peerWindow = windowAgreed_ ? window_ : peerWindow_ != 0 ? peerWindow_ : ours;
  const bool windowFull = Distance(nrSent_, vr_) >= peerWindow;
  if (finalBit || ownBusy_ || windowFull) {
    ackedEarly_ = windowFull && !windowAgreed_ && peerWindow < widest;
    EnquiryResponse(finalBit, now);
    if (windowFull && !finalBit && !ownBusy_) AwaitPeerAfterAnswer(now);
  } else {
    ackPending_ = true;
    t2_ = now + T2Value();  // each frame of a burst moves it on
  }
}

void DataLink::AwaitPeerAfterAnswer(Micros now) {
  // A lone frame is not a window's worth: an interactive peer's line gets
  // no second answer.
  if (burstFrames_ < 2) return;
  answerEnd_ = std::max(now, airEnd_);
  // Twice the turn-round to the peer's first frame, and the rest of a burst
  // as long as its last: a burst that was sent and lost would still be on
  // the air before that, and the REJ would go unheard (a half-duplex peer
  // does not listen while it transmits).
  AwaitPeer(answerEnd_, static_cast<Micros>(burstFrames_ - 1) * Airtime(longestHeard_));
}

void DataLink::AwaitPeer(Micros from, Micros airtime) {
  ackWait_ = std::max<Micros>(2 * PeerTurn() + airtime, kMinT1);
  ackCheck_ = from + ackWait_;
}

Micros DataLink::PeerTurn() const {
  // Until it is measured: a round trip and the airtime of the peer's
  // longest frame.
  return peerTurn_ != 0 ? peerTurn_ : srt_ + Airtime(longestHeard_);
}

void DataLink::PeerHeardAfterAnswer(const Frame& f, Micros now) {
  ackCheck_ = kNever;
  // The peer's next burst after our answer: how long the peer takes to
  // turn round and send on, from the end of our answer to the end of its
  // first frame. One that comes only after our REJ counts as twice the wait
  // at most, so that a peer slower than we thought lengthens the wait, and
  // a lost burst sent again hardly does.
  if (f.type != FrameType::kI || now < answerEnd_) return;
  const Micros turn = std::min(now - answerEnd_, 2 * PeerTurn());
  answerEnd_ = kNever;
  peerTurn_ = Smoothed(peerTurn_, turn);
}

void DataLink::Reacknowledge(Micros now) {
  // The peer, which sends on as soon as it hears our answer, is silent:
  // our answer was lost, or its next burst was. REJ covers both: it
  // acknowledges as RR does, and has the peer send again at once what it
  // sent from N(R) on (nothing, when its burst was not lost), where it
  // would otherwise wait out its own T1, often far longer than ours.
  ackCheck_ = kNever;
  // A few times for each N(R), each after twice the wait before (the REJ
  // or what the peer sent again may be lost as well, and the peer's T1 may
  // have grown to a minute): a peer with nothing to send gets no more.
  if (silenceRejectNr_ != vr_) silenceRejects_ = 0;
  if (!Linked() || ownBusy_ || silenceRejects_ >= kSilenceRejects) return;
  ++silenceRejects_;
  silenceRejectNr_ = vr_;
  ++reacknowledgements_;
  lossSeen_ = true;
  // No reject condition: a gap the peer's frames show after it still gets
  // its own REJ.
  QueueSupervisory(FrameType::kRej, false, false, now);
  ackWait_ = std::min<Micros>(2 * ackWait_, kMaxT1);
  if (silenceRejects_ < kSilenceRejects) ackCheck_ = std::max(now, airEnd_) + ackWait_;
}

void DataLink::DeliverInSequence(Micros now) {
  while (isHeld_[vr_]) {
    const Segment& s = held_[vr_];
    if (s.length > received_.Room()) break;
    received_.Write(s.data.data(), s.length);
    isHeld_[vr_] = false;
    srejSent_[vr_] = false;
    vr_ = Next(vr_);
  }
  UpdateOwnBusy(now);
}

void DataLink::ReceiveInformation(const Frame& f, Micros now) {
  if (ownBusy_) {
    if (f.pollFinal) QueueSupervisory(FrameType::kRnr, false, true, now);
    return;
  }
  const std::size_t length = std::min(f.infoLength, kMaxInfo);
  if (f.ns == vr_) {
    if (length > received_.Room()) {
      ownBusy_ = true;
      QueueSupervisory(FrameType::kRnr, false, f.pollFinal, now);
      return;
    }
    received_.Write(f.info.data(), length);
    isHeld_[vr_] = false;
    srejSent_[vr_] = false;
    vr_ = Next(vr_);
    rejectSent_ = false;
    DeliverInSequence(now);
    AcknowledgeReceived(f.pollFinal, kHeaderBytes + f.path.count * kAddressBytes + 1 + length, now);
    return;
  }
  const std::uint8_t ahead = Distance(vr_, f.ns);
  if (srej_ && ahead < params_.window) {
    // Kept until the frames before it arrive; each missing one is asked
    // for once.
    Segment& s = held_[f.ns];
    std::copy_n(f.info.data(), length, s.data.data());
    s.length = length;
    isHeld_[f.ns] = true;
    bool asked = false;
    lossSeen_ = true;
    for (std::uint8_t n = vr_; n != f.ns; n = Next(n)) {
      if (isHeld_[n] || srejSent_[n]) continue;
      srejSent_[n] = true;
      Queue(FrameType::kSrej, false, false, now, n);
      asked = true;
    }
    if (f.pollFinal) {
      EnquiryResponse(true, now);
    } else if (asked) {
      ackPending_ = false;
      t2_ = kNever;
    }
    AwaitResend(f, now);
    return;
  }
  lossSeen_ = true;
  if (!rejectSent_) {
    rejectSent_ = true;
    QueueSupervisory(FrameType::kRej, false, f.pollFinal, now);
  } else if (f.pollFinal) {
    EnquiryResponse(true, now);
  }
  AwaitResend(f, now);
}

void DataLink::AwaitResend(const Frame& f, Micros now) {
  // Our REJ or SREJ for the gap before this frame goes out when the peer's
  // burst ends, and the peer sends again at once. If that is lost too,
  // it would wait out its own T1 before it polls: the wait after our answer
  // (Reacknowledge) covers it, from this frame on (the next frame of the
  // burst moves it on), long enough for the frames it sends again. A poll
  // is answered, and the peer waits for that instead. The peer's
  // turn-round is not timed from here: its next frame may be the rest of
  // this burst.
  if (f.pollFinal || ownBusy_) return;
  AwaitPeer(std::max(now, airEnd_), static_cast<Micros>(Distance(vr_, f.ns) + 1) * Airtime(longestHeard_));
}

void DataLink::UpdateOwnBusy(Micros now) {
  if (!ownBusy_ && received_.Room() < kMaxInfo) {
    ownBusy_ = true;
  } else if (ownBusy_ && received_.Room() >= kReceiveBytes / 2) {
    ownBusy_ = false;
    if (Linked()) QueueSupervisory(FrameType::kRr, false, false, now);  // ready again
  }
}

std::size_t DataLink::ReadReceived(std::uint8_t* out, std::size_t capacity) {
  const std::size_t n = received_.Read(out, capacity);
  if (n != 0) DeliverInSequence(airEnd_);
  return n;
}

// ---- time ----

void DataLink::T1Expired(Micros now) {
  t1_ = kNever;
  switch (state_) {
    case LinkState::kDisconnected:
      return;
    case LinkState::kAwaitingConnection:
      if (TriesUsedUp()) {
        pending_.Clear();
        EndLink(LinkEventKind::kRetryExceeded);
        return;
      }
      ++rc_;
      retransmitted_ = true;
      Queue(modulo_ == Modulo::k128 ? FrameType::kSabme : FrameType::kSabm, true, true, now);
      StartT1(now);
      return;
    case LinkState::kAwaitingRelease:
      if (TriesUsedUp()) {
        EndLink(LinkEventKind::kRetryExceeded);
        return;
      }
      ++rc_;
      Queue(FrameType::kDisc, true, true, now);
      StartT1(now);
      return;
    case LinkState::kConnected:
      // An XID offer that went unanswered is made again a few times (the
      // frame or its answer may have been lost); then the 2.2 defaults stand.
      if (xidPending_) {
        xidPending_ = ++xidTries_ < kXidTries;
        if (xidPending_) QueueXid(true, now);
        if (va_ == firstUnsentNs_) {
          if (xidPending_) {
            StartT1(now);
          } else {
            RestartT3(now);
          }
          return;
        }
      }
      // No answer in time: a lost frame far more often than a slow peer, so
      // SRT stays; the poll's own round trip corrects it (below), and each
      // further try lengthens T1 (SelectT1Value).
      rc_ = 0;
      state_ = LinkState::kTimerRecovery;
      retransmitted_ = lossSeen_ = true;
      TransmitEnquiry(now);
      return;
    case LinkState::kTimerRecovery:
      if (TriesUsedUp()) {
        pending_.Clear();
        Queue(FrameType::kDm, false, false, now);
        EndLink(LinkEventKind::kRetryExceeded);
        return;
      }
      ++rc_;
      TransmitEnquiry(now);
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
      TransmitEnquiry(now);
    }
  }
  if (tailCheck_ != kNever && now >= tailCheck_) ResendLostTail(now);
  if (ackCheck_ != kNever && now >= ackCheck_) Reacknowledge(now);
  if (t2_ != kNever && now >= t2_) {
    t2_ = kNever;
    if (ackPending_ && Linked()) {
      // One frame alone says nothing of the window: it is also what a peer
      // sends when it has one thing to say (an answer, a prompt).
      if (burstFrames_ > 1) {
        peerWindow_ = std::min<std::uint8_t>(std::max(peerWindow_, burstFrames_),
                                             modulo_ == Modulo::k128 ? 127 : 7);
      }
      EnquiryResponse(false, now);
      if (burstFrames_ == peerWindow_) AwaitPeerAfterAnswer(now);
    }
  }
  if (disconnectPending_ && state_ == LinkState::kConnected && Outstanding() == 0) Release(now);
  TransmitIFrames(now);
}

Micros DataLink::NextDeadline() const { return std::min({t1_, t2_, t3_, tailCheck_, ackCheck_}); }

std::uint8_t DataLink::SendWindow() const {
  // The window asked for may be wider than the modulo the link runs in (a
  // modulo 8 peer): sequence numbers must never wrap onto unacknowledged ones.
  const std::uint8_t window = modulo_ == Modulo::k128 ? window_ : std::min<std::uint8_t>(window_, 7);
  // A window of full frames stays within kMaxCleanTransmission on the air,
  // and within kMaxTransmission once frames were lost.
  const Micros frame = Airtime(kHeaderBytes + path_.count * kAddressBytes + 1 + std::min(params_.pacLen, infoMax_));
  if (frame == 0) return window;
  const Micros fits = std::max<Micros>((lossSeen_ ? kMaxTransmission : kMaxCleanTransmission) / frame, 1);
  return static_cast<std::uint8_t>(std::min<Micros>(window, fits));
}

void DataLink::TransmitIFrames(Micros now) {
  if (state_ != LinkState::kConnected) return;
  while (!peerBusy_ && Distance(va_, vs_) < SendWindow()) {
    if (vs_ == firstUnsentNs_) {
      if (sendQueue_.Empty()) break;
      Segment& segment = segments_[vs_];
      segment.length = sendQueue_.Read(segment.data.data(), std::min(params_.pacLen, infoMax_));
      firstUnsentNs_ = Next(firstUnsentNs_);
    } else {
      ++retransmissions_;
    }
    Queue(FrameType::kI, true, false, now, vs_);
    vs_ = Next(vs_);
    nrSent_ = vr_;
    ackPending_ = false;
    t2_ = kNever;
    t3_ = kNever;
    // The frame carries the answer, under our T1; the peer's next frame
    // waits for ours to end, so its turn-round is not measured.
    ackCheck_ = answerEnd_ = kNever;
    StartT1(now);  // from the end of the last frame sent
  }
}

bool DataLink::NextFrame(Frame& out) {
  if (busyAnswerPending_) {
    busyAnswerPending_ = false;
    ReplyAddresses(busyAnswer_, out);
    out.command = false;
    out.type = FrameType::kDm;
    out.pollFinal = busyAnswer_.pollFinal;
    out.infoLength = 0;
    return true;
  }
  Pending p;
  for (;;) {
    if (!pending_.Pop(p)) return false;
    // An I frame acknowledged while it waited here is not sent again.
    if (p.type != FrameType::kI || Unacknowledged(p.ns)) break;
  }
  out.destination = peer_;
  out.source = local_;
  out.path = path_;
  out.type = p.type;
  out.command = p.command;
  out.pollFinal = p.pollFinal;
  out.infoLength = 0;
  out.ns = 0;
  out.nr = p.type == FrameType::kSrej ? p.ns : vr_;
  out.pid = kPidNoLayer3;
  if (p.type == FrameType::kI) {
    const Segment& segment = segments_[p.ns];
    out.ns = p.ns;
    std::copy_n(segment.data.data(), segment.length, out.info.data());
    out.infoLength = segment.length;
  } else if (p.type == FrameType::kXid) {
    std::copy_n(xid_.data(), xidLength_, out.info.data());
    out.infoLength = xidLength_;
  }
  return true;
}

bool DataLink::NextEvent(LinkEvent& out) {
  return events_.Pop(out);
}

}  // namespace ax25
