// KissStation: our station on one radio port of a KISS TNC, as a pure core.
// KISS bytes from the TNC go in with the time; the data link answers the
// frames addressed to us, every frame heard on the port is kept for the
// monitor, and the bytes for the TNC (link frames, unproto frames, the
// TNC's keying parameters) come out of TakeLineOutput.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/data_link.h"
#include "ax25/frame.h"
#include "ax25/kiss.h"
#include "common/ring.h"

namespace ax25 {

class KissStation {
 public:
  static constexpr std::size_t kLineOutBytes = 8192;
  static constexpr std::size_t kHeardFrames = 8;

  explicit KissStation(const Address& local) : link_(local) {}

  void SetLocal(const Address& local) { link_.SetLocal(local); }
  void SetRadioPort(std::uint8_t port) { port_ = port & kMaxKissPort; }
  DataLink& Link() { return link_; }
  const DataLink& Link() const { return link_; }

  // A keying parameter for the TNC (TXDELAY, PERSIST, SLOTTIME, ...).
  void SetTncParameter(KissCommand command, std::uint8_t value);
  // A UI frame; dropped when the line output has no room for it.
  void SendUnproto(const Address& to, const Path& via, const std::uint8_t* data, std::size_t n);

  void FromLine(const std::uint8_t* data, std::size_t n, Micros now);
  // The line was opened again: a frame cut off by the break is dropped.
  void LineOpened() { decoder_.Reset(); }
  void Tick(Micros now);
  Micros NextDeadline() const { return link_.NextDeadline(); }
  // Moves the link's frames into the line output, as far as it has room.
  void Pump(Micros now);

  // Up to capacity bytes for the TNC.
  std::size_t TakeLineOutput(std::uint8_t* out, std::size_t capacity);
  bool HasLineOutput() const { return outCount_ != 0; }
  // The oldest frame heard on the port that was not taken yet; a full list
  // drops its oldest.
  bool NextHeard(Frame& out);

 private:
  bool Put(KissCommand command, const std::uint8_t* data, std::size_t n);

  DataLink link_;
  std::uint8_t port_ = 0;
  KissDecoder decoder_;
  std::array<std::uint8_t, kLineOutBytes> out_{};
  std::size_t outCount_ = 0;
  vexal::Ring<Frame, kHeardFrames> heard_;
  Frame scratch_;
};

}  // namespace ax25
