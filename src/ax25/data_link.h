// DataLink: one AX.25 connection as a pure core, after the data-link state
// machine of AX.25 2.2 (its SDL diagrams): disconnected, awaiting
// connection, connected, timer recovery and awaiting release. The functions
// that handle a frame in a state are named after the SDL's pages
// (ReceiveConnected, ReceiveTimerRecovery), and so are its subroutines
// (CheckIFrameAcked, EnquiryResponse, InvokeRetransmission, NrErrorRecovery,
// SelectT1Value, EstablishDataLink, TransmitEnquiry). The SDL is in the
// appendices of "AX.25 Link Access Protocol for Amateur Packet Radio",
// version 2.2, TAPR, July 1998.
//
// Requests (Connect, Disconnect, Send), received frames (Receive), frames
// heard on the channel (ChannelHeard) and the time (Tick) go in; each of
// them decides what to transmit. Frames to transmit come out of NextFrame,
// which only builds them from what was decided and changes nothing of the
// link; the caller empties it after every call. Events come out of
// NextEvent. Received data waits in a ring for ReadReceived; while that ring
// is nearly full the link is busy and answers I frames with RNR.
//
// AX.25 2.2: with params.modulo 128 the link calls with SABME and, once it
// is up, offers its parameters by XID (window, N1, selective reject); a peer
// that answers SABME with DM or FRMR is called again with SABM (modulo 8,
// REJ). A peer's XID is answered with the lesser of both offers; nonsense in
// it reads as the 2.2 defaults (ax25/xid.h).
//
// Timers: T1 (acknowledgement) is twice the smoothed round trip SRT (at
// least kMinT1, or kMinT1OnAir on the air), which starts from FRACK times
// the hops and follows each acknowledged frame that was sent once, plus the
// airtime of the longest frame the peer sent (its answer is heard at its
// end); each retry adds half of it, up to kMaxT1. A round trip measured
// leaves out the time the channel carried frames (the answer itself, the
// peer's other frames), which T1 waits for anyway. Once the answer to a
// poll has been timed, a poll waits twice that (a short frame sent at
// once), doubling with each retry up to the T1 above, so that a lost poll
// is soon made again. T1 counts from the end of
// our own transmission (the frames' airtime at params.bitRate) and stands
// still while the channel carries frames (ChannelHeard): the peer is
// transmitting, the answer cannot come yet, and our own frames still queued
// in the modem wait for the channel, so their end moves on by as much.
// After N2 tries the link gives
// up (kRetryExceeded); a T1 that runs out leaves SRT as it was (a lost frame,
// more often than a slow peer) and the poll's round trip corrects it. Timer
// recovery also ends when the peer, sending on, acknowledges every frame
// sent: its answer to the poll could say no more. T3
// polls an idle link. T2 delays the acknowledgement of received I frames so
// that one RR answers a burst: it is at least one longest frame's airtime,
// so that it never runs out between two frames of one transmission. A burst
// as long as the peer's window (agreed by XID, or else learnt from the
// longest transmission of more than one frame that T2 ended) is answered at
// its last frame. Data is cut into I frames of PACLEN bytes; at most k frames
// are unacknowledged, and no more than about 20 s of airtime of them (a slow
// channel), 10 s once frames were lost; an out-of-sequence frame is
// answered by one REJ, or with selective reject by an SREJ for each frame
// missing. An RR that answers our whole transmission and leaves its last
// frames unacknowledged means they were lost: they go again soon after,
// rather than a T1 later. A peer that stays silent after our answer to a
// burst as long as its window (twice the time it usually takes to send on,
// and the airtime of such a burst), or after our REJ or SREJ for a gap in
// one (and the airtime of what it would send again), lost that answer or
// what it sent next: a REJ, which acknowledges as the RR did and has it
// send again at once what it sent since, instead of waiting out its own T1
// (often far longer than ours) before it polls. Up to three such REJs for
// each N(R), each after twice the wait before.
//
// An N(R) outside the frames sent, or an FRMR, resets the link (a fresh
// SABM(E), frames not yet acknowledged are lost): kLinkReset tells the user.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/address.h"
#include "ax25/frame.h"
#include "ax25/link_params.h"
#include "common/ring.h"
#include "ax25/xid.h"
#include "common/core_time.h"

namespace ax25 {

using vexal::kMicrosPerMs;
using vexal::kMicrosPerSecond;
using vexal::kNever;
using vexal::Micros;

enum class LinkState : std::uint8_t {
  kDisconnected,
  kAwaitingConnection,
  kConnected,
  kTimerRecovery,
  kAwaitingRelease,
};

enum class LinkEventKind : std::uint8_t {
  kConnected,        // our connect was answered
  kIncomingConnect,  // a station connected to us
  kDisconnected,     // by either side, or a connect given up by request
  kRetryExceeded,    // N2 tries went unanswered; the link is down
  kBusy,             // the called station refused the connect (DM)
  kLinkReset,        // an FRMR or an N(R) error: the link starts again, unacknowledged data lost
};

struct LinkEvent {
  LinkEventKind kind = LinkEventKind::kDisconnected;
  Address peer;
};

// Whether the frame is for the station: its destination, and every
// digipeater of its path has repeated it.
bool ReachedStation(const Frame& f, const Address& station);

class DataLink {
 public:
  static constexpr std::size_t kSendQueueBytes = 4096;
  static constexpr std::size_t kReceiveBytes = 4096;
  static constexpr Micros kMaxT1 = 30 * kMicrosPerSecond;
  static constexpr Micros kMinT1 = 200 * kMicrosPerMs;
  // On the air (params.bitRate not 0): the peer's turn-round (its TXDELAY,
  // its program's answer) takes up to about a second.
  static constexpr Micros kMinT1OnAir = 1 * kMicrosPerSecond;

  explicit DataLink(const Address& local) : local_(local) {}

  void SetLocal(const Address& local) { local_ = local; }
  const Address& Local() const { return local_; }
  // Takes effect from the next connect (k, PACLEN at once).
  void SetParams(const LinkParams& params);
  const LinkParams& Params() const { return params_; }

  // Calls remote through the path; ignored unless disconnected.
  void Connect(const Address& remote, const Path& via, Micros now);
  // Sends DISC once the data sent so far is acknowledged (at once on a second
  // request); in awaiting connection it gives the connect up.
  void Disconnect(Micros now);
  // Queues data for the peer; returns how many bytes were taken (room in the
  // send queue; none while disconnected or releasing).
  std::size_t Send(const std::uint8_t* data, std::size_t n, Micros now);
  std::size_t SendRoom() const { return sendQueue_.Room(); }

  // A frame that reached the station (see ReachedStation).
  void Receive(const Frame& f, Micros now);
  // A frame of bytes heard on the channel, ours or not (before Receive): the
  // channel was busy for its airtime, and T1 waits that much longer.
  void ChannelHeard(std::size_t bytes, Micros now);
  void Tick(Micros now);
  Micros NextDeadline() const;

  // The next frame to transmit; false when there is none now.
  bool NextFrame(Frame& out);
  bool NextEvent(LinkEvent& out);
  std::size_t ReadReceived(std::uint8_t* out, std::size_t capacity);

  LinkState State() const { return state_; }
  const Address& Peer() const { return peer_; }
  // The modulus frames from this station are read with.
  Modulo ModuloFor(const Address& from) const;
  // Bytes queued or sent and not yet acknowledged.
  std::size_t Outstanding() const;
  bool PeerBusy() const { return peerBusy_; }
  bool OwnBusy() const { return ownBusy_; }
  Micros Srt() const { return srt_; }
  // What the peer agreed to by XID (defaults until then).
  bool SelectiveReject() const { return srej_; }
  std::uint8_t Window() const { return window_; }
  // Since the link was made: I frames sent again, and polls (RR or RNR
  // with P after T1 or T3), for figures of a channel's cost.
  std::uint32_t Retransmissions() const { return retransmissions_; }
  std::uint32_t Polls() const { return polls_; }
  // REJs sent because the peer fell silent after our answer to its burst.
  std::uint32_t Reacknowledgements() const { return reacknowledgements_; }
  // The airtime of a frame of n bytes at the link's bit rate.
  Micros Airtime(std::size_t bytes) const;

 private:
  // A frame decided on and waiting to be built: a supervisory or unnumbered
  // frame, or the I frame of a sequence number (its data in segments_).
  struct Pending {
    FrameType type = FrameType::kRr;
    bool command = false;
    bool pollFinal = false;
    std::uint8_t ns = 0;
  };
  struct Segment {
    std::array<std::uint8_t, kMaxInfo> data{};
    std::size_t length = 0;
  };

  std::uint8_t Mask() const { return static_cast<std::uint8_t>(static_cast<unsigned>(modulo_) - 1); }
  std::uint8_t Next(std::uint8_t n) const { return static_cast<std::uint8_t>((n + 1) & Mask()); }
  std::uint8_t Distance(std::uint8_t from, std::uint8_t to) const {
    return static_cast<std::uint8_t>((to - from) & Mask());
  }
  bool Linked() const {
    return state_ == LinkState::kConnected || state_ == LinkState::kTimerRecovery;
  }
  bool Unacknowledged(std::uint8_t ns) const { return Distance(va_, ns) < Distance(va_, firstUnsentNs_); }

  // Decides on a frame: it goes to the transmit queue and its airtime onto
  // the channel's.
  void Queue(FrameType type, bool command, bool pollFinal, Micros now, std::uint8_t ns = 0);
  void QueueSupervisory(FrameType type, bool command, bool pollFinal, Micros now);
  void QueueXid(bool command, Micros now);
  void Emit(LinkEventKind kind);
  void ClearExceptionConditions();
  void ResetVariables();
  void EndLink(LinkEventKind kind);
  Micros SelectT1Value() const;
  Micros T2Value() const;
  void StartT1(Micros now);
  Micros RoundTrip(Micros now) const;  // the T1 running now, as a round trip measured
  void StopT1() { t1_ = kNever; }
  void RestartT3(Micros now);
  void EstablishDataLink(Micros now);  // SABM(E), awaiting connection
  void Release(Micros now);            // DISC, awaiting release
  void Connected(Micros now);          // UA heard or sent: a fresh connected state

  void ReceiveDisconnected(const Frame& f, Micros now);
  void ReceiveAwaitingConnection(const Frame& f, Micros now);
  void ReceiveConnected(const Frame& f, Micros now);
  void ReceiveTimerRecovery(const Frame& f, Micros now);
  void ReceiveAwaitingRelease(const Frame& f, Micros now);
  // What both linked states do alike with unnumbered frames; true when the
  // frame was one.
  bool ReceiveLinkedUnnumbered(const Frame& f, Micros now);
  void ReceiveInformation(const Frame& f, Micros now);
  void ReceiveXid(const Frame& f, Micros now);
  void AcceptConnect(const Frame& f, Micros now);  // a new link from the caller
  void AnswerConnect(const Frame& f, Micros now);  // UA and a fresh connected state
  void TakeReplyPath(const Frame& f);              // the sender becomes the peer

  // The SDL's subroutines.
  bool NrValid(std::uint8_t nr) const { return Distance(va_, nr) <= Distance(va_, firstUnsentNs_); }
  void TakeAcknowledgement(std::uint8_t nr, Micros now);  // V(A) := N(R)
  void CheckIFrameAcked(std::uint8_t nr, Micros now);
  void EnquiryResponse(bool finalBit, Micros now);
  void InvokeRetransmission(std::uint8_t nr);
  void TailLost(std::uint8_t nr, Micros now);
  void ResendLostTail(Micros now);
  void NrErrorRecovery(Micros now);
  void TransmitEnquiry(Micros now);
  void SelectiveRetransmission(std::uint8_t nr, Micros now);

  // In timer recovery: every frame acknowledged without the poll's answer.
  void RecoveredWithoutAnswer(Micros now);
  void T1Expired(Micros now);
  bool TriesUsedUp() const { return params_.retries != 0 && rc_ + 1 >= params_.retries; }
  void UpdateOwnBusy(Micros now);
  // Received frames in sequence into the ring, as far as it has room.
  void DeliverInSequence(Micros now);
  void AcknowledgeReceived(bool finalBit, std::size_t frameBytes, Micros now);
  // After our answer to a burst that filled the peer's window: the peer
  // sends on once it hears it, so silence means that our answer or its next
  // burst was lost (Reacknowledge).
  void AwaitPeerAfterAnswer(Micros now);
  void PeerHeardAfterAnswer(const Frame& f, Micros now);
  // After an out-of-sequence frame: silence once the peer's burst ends
  // means that our REJ or SREJ, or what it sent again, was lost.
  void AwaitResend(const Frame& f, Micros now);
  // The REJ after silence at from + twice the peer's turn-round + airtime
  // (the frames it would send), a minimum T1 at least.
  void AwaitPeer(Micros from, Micros airtime);
  Micros PeerTurn() const;
  void Reacknowledge(Micros now);
  // The "I frame pops off queue" event: new and repeated I frames as the
  // window allows.
  void TransmitIFrames(Micros now);
  std::uint8_t SendWindow() const;

  Address local_;
  LinkParams params_;
  LinkState state_ = LinkState::kDisconnected;
  Address peer_;
  Path path_;  // the digipeaters towards the peer
  Modulo modulo_ = Modulo::k8;
  bool sabmeTried_ = false;  // SABME sent; a DM or FRMR falls back to SABM once
  bool srej_ = false;       // selective reject agreed by XID
  std::uint8_t window_ = 4;   // k: frames the peer takes unacknowledged
  std::size_t infoMax_ = kMaxInfo;  // N1 the peer takes
  bool xidPending_ = false;  // our XID offer awaits its answer
  std::uint8_t xidTries_ = 0;

  std::uint8_t vs_ = 0;    // N(S) of the next I frame
  std::uint8_t va_ = 0;    // oldest unacknowledged
  std::uint8_t firstUnsentNs_ = 0;  // one past the highest N(S) ever sent
  std::uint8_t vr_ = 0;    // next expected N(S)
  std::uint8_t rc_ = 0;    // retries of the current T1 cycle
  bool peerBusy_ = false;
  bool ownBusy_ = false;
  bool rejectSent_ = false;
  bool ackPending_ = false;
  std::uint8_t nrSent_ = 0;  // the N(R) our last frame carried
  bool disconnectPending_ = false;
  bool retransmitted_ = false;  // within the current T1 cycle: no round trip measured
  bool lossSeen_ = false;       // frames of this link were lost: windows are kept short
  bool tailResent_ = false;     // frames from tailNr_ on were sent again after an RR
  std::uint8_t tailNr_ = 0;
  std::size_t longestHeard_ = 0;  // bytes of the longest frame the peer sent
  bool windowAgreed_ = false;     // window_ came from an XID: the peer's too
  std::uint8_t peerWindow_ = 0;   // the longest burst the peer sent before waiting; 0: unknown
  bool ackedEarly_ = false;       // our last RR answered a burst of peerWindow_ at once
  Micros lastInfoAt_ = 0;         // when the last in-sequence I frame arrived
  std::uint8_t burstFrames_ = 0;  // in-sequence I frames of the peer's current transmission

  std::uint32_t retransmissions_ = 0;
  std::uint32_t polls_ = 0;
  std::uint32_t reacknowledgements_ = 0;

  Micros srt_ = 0;
  Micros t1_ = kNever;
  Micros t1Started_ = 0;
  Micros t2_ = kNever;
  Micros t3_ = kNever;
  Micros tailCheck_ = kNever;  // frames from tailNr_ on go again then, unless acknowledged
  Micros ackCheck_ = kNever;   // REJ then, unless the peer is heard after our answer to its burst
  Micros answerEnd_ = kNever;  // when that answer was off the air
  Micros peerTurn_ = 0;        // smoothed time from our answer to the peer's next frame; 0: unknown
  Micros pollTurn_ = 0;        // smoothed time from the end of our poll to its answer; 0: unknown
  Micros t1Held_ = 0;          // the channel's busy time that held the running T1
  std::uint8_t silenceRejects_ = 0;  // REJs after silence sent at V(R) silenceRejectNr_
  std::uint8_t silenceRejectNr_ = 0;
  Micros ackWait_ = 0;               // the wait behind ackCheck_
  Micros airEnd_ = 0;  // when what we decided to transmit is off the air
  Micros heardUntil_ = 0;  // the channel's busy time counted so far (ChannelHeard)

  Frame busyAnswer_;  // a connect from another station, answered DM
  bool busyAnswerPending_ = false;
  std::array<std::uint8_t, kXidBytes> xid_{};  // the XID field of the frame queued
  std::size_t xidLength_ = 0;

  vexal::Ring<Pending, 256> pending_;
  vexal::Ring<LinkEvent, 8> events_;
  std::array<Segment, 128> segments_{};  // by N(S): sent, not yet acknowledged
  // Selective reject: frames received ahead of V(R), by N(S), and whether an
  // SREJ went out for a missing one.
  std::array<Segment, 128> held_{};
  std::array<bool, 128> isHeld_{};
  std::array<bool, 128> srejSent_{};
  vexal::Ring<std::uint8_t, kSendQueueBytes> sendQueue_;
  vexal::Ring<std::uint8_t, kReceiveBytes> received_;
};

}  // namespace ax25
