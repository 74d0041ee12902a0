// Tnc: a TNC-2 style TNC as a pure core. Bytes from the host, breaks, RTS
// changes and events from the radio side go in with the time; bytes for the
// host come out of ToHost(), requests for the radio side out of
// NextRequest() (see tnc/radio_side.h).
//
// Modes: command (the "cmd:" prompt, echo and line editing), converse (typed
// lines go to the connected station at CR, or as unproto frames while not
// connected), transparent (every byte value passes both ways, packets cut by
// PACLEN or PACTIME, left by three Ctrl-C guarded by CMDTIME or by a break)
// and KISS (frames both ways, left by the frame C0 FF C0).
//
// One connection at a time: a second caller is answered busy.
//
// Depends on common/ (text, time) and on the AX.25 room for what the TNC
// shares with a link: KISS framing toward the host in KISS mode, the
// reading of calls (tnc/calls.cpp) and the link's parameters
// (ax25/link_params.h). It never touches a frame on the air or a
// socket: that is the radio side's work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ax25/kiss.h"
#include "common/text.h"
#include "common/ring.h"
#include "tnc/event_log.h"
#include "tnc/parameters.h"
#include "tnc/radio_side.h"
#include "tnc/tnc_time.h"

namespace tnc {

enum class TncMode : std::uint8_t { kCommand, kConverse, kTransparent, kKiss };
enum class LinkState : std::uint8_t { kDisconnected, kConnecting, kConnected };
// A command that does something rather than set a parameter (tnc.cpp).
struct ActionName;

class Tnc {
 public:
  static constexpr std::size_t kHostQueueBytes = 65536;
  static constexpr std::size_t kLinkQueueBytes = 2048;
  // Requests waiting for the radio side; data requests are kept to a few so
  // that the rest waits in the link queue, where it holds the host back.
  static constexpr std::size_t kRequestSlots = 16;
  static constexpr std::size_t kDataRequestsAhead = 2;
  // An RTS that goes inactive and active again within this time is a break.
  static constexpr Micros kRtsPulseMax = 500 * kMicrosPerMs;

  // log may be null (nothing is logged).
  explicit Tnc(EventLog* log = nullptr) : log_(log) {}

  // Power-on: the banner and the prompt (or KISS mode, when set); the radio
  // side is given the parameters.
  void PowerOn(Micros now);
  // Whether an RTS pulse counts as a break (on by default).
  void SetRtsBreak(bool on) { rtsBreak_ = on; }
  // AUTOLF as the TNC starts.
  void SetAutoLf(bool on) { params_.autoLf = on; }
  // The line the TNC greets with at power-on and RESTART; each program that
  // runs the core names itself (the core's own is empty).
  void SetBanner(std::string_view banner) { banner_.Assign(banner); }

  // One byte from the host. False (byte not taken) when the TNC has no room
  // for what it may cause; the caller offers it again later.
  bool FromHost(std::uint8_t b, Micros now);
  void Break(Micros now);
  // The host's bytes so far are a whole message (a host that knows where
  // its packets end, and waits for the answer): in transparent mode what
  // waits for PACTIME goes now, cut by PACLEN as ever. Elsewhere, and for
  // Ctrl-C held as a possible escape, nothing changes.
  void EndOfMessage(Micros now);
  void SetRts(bool active, Micros now);
  bool RtsActive() const { return rts_; }

  // The radio side's view: the oldest request (nullptr when none) and its
  // removal once acted on; an event, false when there is no room for it yet.
  const RadioRequest* NextRequest() const;
  void PopRequest();
  bool FromRadio(const RadioEvent& event, Micros now);

  // Timers (PACTIME, the escape guard) and moving queued bytes into requests.
  void Tick(Micros now);
  Micros NextDeadline() const;

  vexal::Ring<std::uint8_t, kHostQueueBytes>& ToHost() { return toHost_; }
  const vexal::Ring<std::uint8_t, kHostQueueBytes>& ToHost() const { return toHost_; }
  TncMode Mode() const { return mode_; }
  LinkState Link() const { return linkState_; }
  const TncParams& Params() const { return params_; }
  std::uint32_t PacLen() const { return static_cast<std::uint32_t>(params_.link.pacLen); }
  // Connected data the core still holds for the radio side (its link queue
  // and the data requests not yet taken), the bytes of one frame (PACLEN,
  // 0 read as 256) and of one full window (MAXFRAME frames of PACLEN): the
  // host's writer keeps about a window ahead of the air.
  std::size_t HeldForRadio() const;
  std::size_t FrameBytes() const;
  std::size_t WindowBytes() const;

 private:
  void Log(std::string_view line);
  void Log(std::string_view what, std::string_view detail);
  void Say(std::string_view text);
  void SayLine(std::string_view text);
  void SayBytes(const std::uint8_t* data, std::size_t n);
  void NewLine();
  void Prompt();
  void EnterMode(TncMode mode, Micros now);

  void CommandByte(std::uint8_t b, Micros now);
  void ConverseByte(std::uint8_t b, Micros now);
  void SendConverseLine();
  void TransparentByte(std::uint8_t b, Micros now);
  void KissByte(std::uint8_t b, Micros now);
  bool KissExitSeen(std::uint8_t b);
  // What both typing modes do alike: the KISS exit frame, LF ignored, BS
  // and DEL erase. True when the byte was taken so.
  bool EditByte(std::uint8_t b);
  void EraseLast();

  // A command line: an action or a parameter.
  void RunCommandLine(Micros now);
  // False when the command leaves no prompt (converse, transparent, RESTART).
  bool RunAction(const ActionName& a, std::string_view rest, Micros now);
  void RunParameter(const ParamDescriptor& p, std::string_view rest);
  void ShowLinkState();
  void Restart(Micros now);
  void Connect(std::string_view target);
  void Disconnect();
  void Display();

  void Connected(const CallText& call, Micros now);
  void Incoming(const CallText& call, Micros now);
  void LinkEnded(std::string_view why, Micros now);
  void Heard(const HeardFrame& frame);
  void DataFromRadio(const InfoField& info, Micros now);

  // A new request at the end of the queue, or nullptr when there is no slot
  // for it (data requests have only a few).
  RadioRequest* AddRequest(RadioRequestKind kind);
  void SendParameters();
  void QueueForLink(std::uint8_t b);
  void PushLinkData() { sendNowBytes_ = linkOut_.Size(); }
  void FlushEscapeAsData();
  void PumpLink();

  EventLog* log_;
  vexal::Text<64> banner_;
  TncParams params_;
  TncMode mode_ = TncMode::kCommand;
  LinkState linkState_ = LinkState::kDisconnected;
  CallText peer_;
  bool disconnectQueued_ = false;

  vexal::Ring<RadioRequest, kRequestSlots> requests_;
  std::size_t dataRequests_ = 0;

  vexal::Ring<std::uint8_t, kHostQueueBytes> toHost_;
  vexal::Ring<std::uint8_t, kLinkQueueBytes> linkOut_;  // data bytes waiting for the radio
  std::size_t sendNowBytes_ = 0;  // leading bytes of linkOut_ to send even in a short packet

  vexal::Text<255> line_;  // the line being typed in command and converse mode
  std::uint8_t kissExitMatched_ = 0;  // bytes of C0 FF C0 seen outside KISS mode

  // Transparent mode.
  Micros lastHostByte_ = 0;
  Micros firstUnsent_ = 0;
  Micros lastUnsent_ = 0;
  bool unsent_ = false;  // bytes wait for PACTIME
  std::uint8_t escapeCount_ = 0;
  Micros lastEscape_ = 0;

  ax25::KissDecoder kiss_;

  bool rts_ = true;
  bool rtsBreak_ = true;
  Micros rtsDown_ = 0;
  Micros lastHostOutput_ = 0;
  Micros clock_ = 0;  // the latest time seen, for output stamps
};

}  // namespace tnc
