// AgwClient: a station on the AGW interface of a modem program, as a pure
// core. The program's own AX.25 stack runs the link; this side registers
// the call, asks for connects and disconnects, sends data in frames of
// PACLEN and no more than two of the link's windows ahead, and reads the
// program's answers into events, received data and heard frames (raw
// frames, which the monitor shows as it does on KISS).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/address.h"
#include "ax25/agw.h"
#include "ax25/data_link.h"
#include "ax25/frame.h"
#include "common/ring.h"

namespace ax25 {

enum class AgwEventKind : std::uint8_t {
  kRegistered,
  kRefused,          // the program would not register the call
  kConnected,        // our connect was answered
  kIncomingConnect,  // a station connected to us
  kDisconnected,
  kRetryExceeded,    // the program gave the link or the connect up
};

struct AgwEvent {
  AgwEventKind kind = AgwEventKind::kDisconnected;
  Address peer;
};

class AgwClient {
 public:
  static constexpr std::size_t kLineOutBytes = 16384;
  static constexpr std::size_t kSendQueueBytes = 4096;
  static constexpr std::size_t kReceiveBytes = 8192;
  static constexpr std::size_t kHeardFrames = 8;
  // The program's window until SetWindow says otherwise: direwolf's MAXFRAME
  // default, on a modulo-8 link.
  static constexpr std::uint32_t kDefaultWindow = 4;
  // How often the program is asked how many frames still wait.
  static constexpr Micros kOutstandingPoll = 200 * kMicrosPerMs;

  explicit AgwClient(const Address& local) : local_(local) {}

  // A new call: on a started connection the old one is unregistered and the
  // new one registered.
  void SetLocal(const Address& local);
  const Address& Local() const { return local_; }
  void SetPacLen(std::size_t pacLen);
  // The window of the program's link (its MAXFRAME, or EMAXFRAME on a
  // modulo-128 link), 1..127. The program counts the frames it sent and that
  // wait for their acknowledgement with those that wait to go; the client
  // keeps that count up to two windows, one on the air and one behind it, so
  // that the burst after an acknowledgement is a full one.
  void SetWindow(std::uint32_t frames);
  std::uint32_t FramesAhead() const { return 2 * window_; }
  void SetRadioPort(std::uint8_t port) { port_ = port; }

  // A new connection to the program: registers the call, raw monitoring on.
  void Start();
  void Connect(const Address& to, const Path& via);
  // Once the data sent so far is on the air (the program drops what still
  // waits when it is asked to disconnect); a connect still under way at once.
  void Disconnect();
  // Queues data for the peer; how many bytes were taken.
  std::size_t Send(const std::uint8_t* data, std::size_t n);
  void SendUnproto(const Address& to, const Path& via, const std::uint8_t* data, std::size_t n);

  // Takes the program's bytes; returns how many. It stops before a frame
  // while the received data has no room for one, so nothing is lost: the
  // caller offers the rest again after reading.
  std::size_t FromLine(const std::uint8_t* data, std::size_t n, Micros now);
  // True when the stream cannot be followed; the caller drops the connection.
  bool Failed() const { return reader_.Failed(); }
  void Tick(Micros now);
  Micros NextDeadline() const;

  std::size_t TakeLineOutput(std::uint8_t* out, std::size_t capacity);
  bool HasLineOutput() const { return outCount_ != 0; }
  bool NextEvent(AgwEvent& out);
  std::size_t ReadReceived(std::uint8_t* out, std::size_t capacity);
  bool NextHeard(Frame& out);

  bool Linked() const { return linked_; }
  const Address& Peer() const { return peer_; }
  std::size_t Unsent() const { return sendQueue_.Size(); }
  // Data not yet on the air: queued here, and the frames the program holds.
  std::size_t Held() const { return sendQueue_.Size() + ahead_ * pacLen_; }

 private:
  bool Put(char kind, const Address* to, const std::uint8_t* data, std::size_t n);
  void Emit(AgwEventKind kind);
  void Take(const AgwFrame& f, Micros now);
  void PumpData(Micros now);

  Address local_;
  Address peer_;
  std::uint8_t port_ = 0;
  std::size_t pacLen_ = 128;
  std::uint32_t window_ = kDefaultWindow;
  bool started_ = false;
  bool linked_ = false;
  bool connecting_ = false;
  bool disconnectPending_ = false;
  std::uint32_t ahead_ = 0;       // frames the program last said were waiting, plus ours since
  bool askedOutstanding_ = false;
  Micros nextPoll_ = kNever;

  AgwReader reader_;
  std::array<std::uint8_t, kLineOutBytes> out_{};
  std::size_t outCount_ = 0;
  vexal::Ring<std::uint8_t, kSendQueueBytes> sendQueue_;
  vexal::Ring<std::uint8_t, kReceiveBytes> received_;
  vexal::Ring<AgwEvent, 8> events_;
  vexal::Ring<Frame, kHeardFrames> heard_;
  Frame scratch_;
};

}  // namespace ax25
