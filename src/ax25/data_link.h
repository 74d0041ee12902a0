// DataLink: one AX.25 connection as a pure core, after the data-link state
// machine of AX.25 2.2: disconnected, awaiting connection, connected, timer
// recovery and awaiting release.
//
// Requests (Connect, Disconnect, Send), received frames (Receive) and the
// time (Tick) go in; frames to transmit come out of NextFrame, which the
// caller empties after every call, and events out of NextEvent. Received
// data waits in a ring for ReadReceived; while that ring is nearly full the
// link is busy and answers I frames with RNR.
//
// Timers: T1 (acknowledgement) is twice the smoothed round trip SRT, which
// starts from FRACK times the hops and follows each acknowledged frame that
// was sent once; each retry doubles it, up to kMaxT1. After N2 tries the link
// gives up (kRetryExceeded). T3 polls an idle link. T2 delays the
// acknowledgement of received I frames so that one RR answers a burst.
// Data is cut into I frames of PACLEN bytes; at most k frames are
// unacknowledged; an out-of-sequence frame is answered by one REJ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/address.h"
#include "ax25/frame.h"
#include "ax25/ring.h"
#include "common/core_time.h"

namespace ax25 {

using vexal::kMicrosPerMs;
using vexal::kMicrosPerSecond;
using vexal::kNever;
using vexal::Micros;

struct LinkParams {
  Modulo modulo = Modulo::k8;      // asked for on outgoing connects
  std::uint8_t window = 4;         // k, MAXFRAME
  std::uint8_t retries = 10;       // N2, RETRY; 0 tries for ever
  Micros frack = 3 * kMicrosPerSecond;     // T1 of a direct link before any measurement
  Micros respTime = 500 * kMicrosPerMs;   // T2
  Micros check = 180 * kMicrosPerSecond;  // T3; 0 polls never
  std::size_t pacLen = 128;        // 1..kMaxInfo
};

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
  // send queue, none while not connected).
  std::size_t Send(const std::uint8_t* data, std::size_t n);
  std::size_t SendRoom() const { return sendQueue_.Room(); }

  // A frame that reached the station (see ReachedStation).
  void Receive(const Frame& f, Micros now);
  void Tick(Micros now);
  Micros NextDeadline() const;

  // The next frame to transmit; false when there is none now.
  bool NextFrame(Frame& out, Micros now);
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

 private:
  // A supervisory or unnumbered frame waiting to go out.
  struct Control {
    FrameType type = FrameType::kRr;
    bool command = false;
    bool pollFinal = false;
  };
  struct Segment {
    std::array<std::uint8_t, kMaxInfo> data{};
    std::size_t length = 0;
  };

  std::uint8_t Mask() const { return static_cast<std::uint8_t>(static_cast<unsigned>(modulo_) - 1); }
  std::uint8_t Distance(std::uint8_t from, std::uint8_t to) const {
    return static_cast<std::uint8_t>((to - from) & Mask());
  }
  bool Linked() const {
    return state_ == LinkState::kConnected || state_ == LinkState::kTimerRecovery;
  }

  void Queue(FrameType type, bool command, bool pollFinal);
  void Emit(LinkEventKind kind);
  void ResetVariables();
  void Down(LinkEventKind kind);
  void StartT1(Micros now);
  void StopT1() { t1_ = kNever; }
  void RestartT3(Micros now);
  Micros T1Duration() const;
  void Establish(Micros now);  // SABM(E), awaiting connection
  void Release(Micros now);    // DISC, awaiting release

  void ReceiveDisconnected(const Frame& f, Micros now);
  void ReceiveAwaitingConnection(const Frame& f, Micros now);
  void ReceiveLinked(const Frame& f, Micros now);
  void ReceiveAwaitingRelease(const Frame& f, Micros now);
  void ReceiveInformation(const Frame& f, Micros now);
  void AcceptConnect(const Frame& f, Micros now);  // a new link from the caller
  void AnswerConnect(const Frame& f, Micros now);  // UA and a fresh connected state
  void TakeReplyPath(const Frame& f);              // the sender becomes the peer
  // Takes N(R) as the peer's acknowledgement; false when it is outside the
  // frames sent, which resets the link.
  bool Acknowledge(std::uint8_t nr, Micros now);
  void Enquire(Micros now);
  void T1Expired(Micros now);
  bool TriesUsedUp() const { return params_.retries != 0 && rc_ + 1 >= params_.retries; }
  void UpdateOwnBusy();
  bool SendableSegment() const;

  Address local_;
  LinkParams params_;
  LinkState state_ = LinkState::kDisconnected;
  Address peer_;
  Path path_;  // the digipeaters towards the peer
  Modulo modulo_ = Modulo::k8;
  bool triedWide_ = false;  // SABME sent; a DM falls back to SABM once

  std::uint8_t vs_ = 0;    // N(S) of the next I frame
  std::uint8_t va_ = 0;    // oldest unacknowledged
  std::uint8_t vNew_ = 0;  // one past the highest N(S) ever sent
  std::uint8_t vr_ = 0;    // next expected N(S)
  std::uint8_t rc_ = 0;    // retries of the current T1 cycle
  bool peerBusy_ = false;
  bool ownBusy_ = false;
  bool rejectSent_ = false;
  bool ackPending_ = false;
  std::uint8_t nrSent_ = 0;  // the N(R) our last frame carried
  bool disconnectPending_ = false;
  bool retransmitted_ = false;  // within the current T1 cycle: no round trip measured

  Micros srt_ = 0;
  Micros t1_ = kNever;
  Micros t1Started_ = 0;
  Micros t2_ = kNever;
  Micros t3_ = kNever;

  Frame busyAnswer_;  // a connect from another station, answered DM
  bool busyAnswerPending_ = false;

  Ring<Control, 8> controls_;
  Ring<LinkEvent, 8> events_;
  std::array<Segment, 128> segments_{};  // by N(S): sent, not yet acknowledged
  Ring<std::uint8_t, kSendQueueBytes> sendQueue_;
  Ring<std::uint8_t, kReceiveBytes> received_;
};

}  // namespace ax25
