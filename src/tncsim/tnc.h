// Tnc: the serial side of a TNC-2 style TNC, as a pure core. Bytes from the
// host, breaks, RTS changes and frames from the radio go in with the time;
// bytes for the host come out of ToHost(), frames go out on the radio link.
//
// Modes: command (the "cmd:" prompt, echo and line editing), converse (typed
// lines go to the connected station at CR), transparent (every byte value
// passes both ways, packets cut by PACLEN or PACTIME, left by three Ctrl-C
// guarded by CMDTIME or by a break) and KISS (frames both ways, left by the
// frame C0 FF C0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "tncsim/byte_queue.h"
#include "tncsim/event_log.h"
#include "tncsim/kiss_codec.h"
#include "tncsim/radio_link.h"
#include "tncsim/sim_time.h"

namespace tncsim {

enum class TncMode : std::uint8_t { kCommand, kConverse, kTransparent, kKiss };
enum class LinkState : std::uint8_t { kDisconnected, kConnecting, kConnected };

// The parameters the commands set.
struct TncParams {
  vexal::Text<9> myCall{"NOCALL"};
  bool echo = true;
  bool cpActime = false;           // converse packets cut by PACTIME too
  std::uint32_t cmdTimeSeconds = 1;  // transparent-mode escape guard; 0: no escape
  std::uint32_t pacLen = 128;        // 1..256 bytes per packet
  bool pacTimeEvery = false;       // EVERY (since the first byte) or AFTER (since the last)
  std::uint32_t pacTimeTicks = 2;  // in 100 ms
  bool kiss = false;               // KISS mode from the next RESTART
  bool autoLf = true;              // a LF after every CR sent to the host outside transparent and KISS mode
};

class Tnc {
 public:
  static constexpr std::size_t kHostQueueBytes = 65536;
  static constexpr std::size_t kLinkQueueBytes = 2048;
  // An RTS that goes inactive and active again within this time is a break.
  static constexpr Micros kRtsPulseMax = 500 * kMicrosPerMs;
  // A connect that the called station does not answer gives up after this.
  static constexpr Micros kConnectTimeout = 5 * kMicrosPerSecond;

  Tnc(RadioLink& link, EventLog& log) : link_(link), log_(log) {}

  // Power-on: the banner and the prompt (or KISS mode, when set).
  void PowerOn(Micros now);
  // Whether an RTS pulse counts as a break (on by default).
  void SetRtsBreak(bool on) { rtsBreak_ = on; }
  // AUTOLF as the TNC starts.
  void SetAutoLf(bool on) { params_.autoLf = on; }

  // One byte from the host. False (byte not taken) when the TNC has no room
  // for what it may cause; the caller offers it again later.
  bool FromHost(std::uint8_t b, Micros now);
  void Break(Micros now);
  void SetRts(bool active, Micros now);
  bool RtsActive() const { return rts_; }

  // Offers the oldest frame that arrived from the station; false when there
  // is no room for it yet.
  bool FromLink(const Frame& frame, Micros now);
  // Timers (PACTIME, the escape guard, the connect time-out) and moving
  // queued bytes onto the link.
  void Tick(Micros now);
  Micros NextDeadline() const;

  ByteQueue<kHostQueueBytes>& ToHost() { return toHost_; }
  const ByteQueue<kHostQueueBytes>& ToHost() const { return toHost_; }
  TncMode Mode() const { return mode_; }
  LinkState Link() const { return linkState_; }
  const TncParams& Params() const { return params_; }
  std::uint32_t PacLen() const { return params_.pacLen; }

 private:
  void Say(std::string_view text);
  void SayLine(std::string_view text);
  void NewLine();
  void Prompt();
  void EnterMode(TncMode mode, Micros now);

  void CommandByte(std::uint8_t b, Micros now);
  void ConverseByte(std::uint8_t b, Micros now);
  void TransparentByte(std::uint8_t b, Micros now);
  void KissByte(std::uint8_t b, Micros now);
  bool KissExitSeen(std::uint8_t b);
  void EraseLast();

  void RunCommandLine(Micros now);
  void Restart(Micros now);
  void Connect(std::string_view call, Micros now);
  void Disconnect(Micros now);
  void Display();
  void LinkDropped(Micros now);

  void QueueForLink(std::uint8_t b);
  void PushLinkData() { push_ = linkOut_.Size(); }
  void FlushEscapeAsData();
  void PumpLink(Micros now);

  RadioLink& link_;
  EventLog& log_;
  TncParams params_;
  TncMode mode_ = TncMode::kCommand;
  LinkState linkState_ = LinkState::kDisconnected;
  vexal::Text<9> peer_;
  Micros connectDeadline_ = kNever;
  bool disconnectQueued_ = false;

  ByteQueue<kHostQueueBytes> toHost_;
  ByteQueue<kLinkQueueBytes> linkOut_;  // data bytes waiting for the radio
  std::size_t push_ = 0;  // leading bytes of linkOut_ to send even in a short packet

  vexal::Text<255> line_;  // the line being typed in command and converse mode
  std::uint8_t kissExitMatched_ = 0;  // bytes of C0 FF C0 seen outside KISS mode

  // Transparent mode.
  Micros lastHostByte_ = 0;
  Micros firstUnsent_ = 0;
  Micros lastUnsent_ = 0;
  bool unsent_ = false;  // bytes wait for PACTIME
  std::uint8_t escapeCount_ = 0;
  Micros lastEscape_ = 0;

  KissDecoder kiss_;

  bool rts_ = true;
  bool rtsBreak_ = true;
  Micros rtsDown_ = 0;
  Micros lastHostOutput_ = 0;
  Micros clock_ = 0;  // the latest time seen, for output stamps
};

}  // namespace tncsim
