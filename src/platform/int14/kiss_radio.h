// KissRadio: the TNC core's radio side on a KISS TNC, with our own AX.25
// data link (ax25::KissStation). Takes the core's requests, gives it events,
// and has the bytes for the KISS line. No I/O; the endpoint moves the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/kiss_station.h"
#include "platform/int14/radio_convert.h"
#include "tnc/radio_side.h"

namespace int14 {

class KissRadio {
 public:
  explicit KissRadio(std::uint8_t radioPort);

  // Acts on a request; false when it must wait (the link's send queue is full).
  bool Take(const tnc::RadioRequest& request, ax25::Micros now);
  const tnc::RadioEvent* PeekEvent() { return order_.Peek(*this); }
  void PopEvent() { order_.Pop(); }

  // A line opened afresh: whatever half frame was in the decoder is stale,
  // and the TNC at its end (restarted, plugged in again) keys its
  // transmitter by its own defaults until it is given the parameters again.
  void LineOpened();
  // Takes all n bytes; the count, as AgwRadio's does.
  std::size_t FromLine(const std::uint8_t* data, std::size_t n, ax25::Micros now) {
    station_.FromLine(data, n, now);
    return n;
  }
  bool Failed() const { return false; }  // any byte stream is KISS
  void Tick(ax25::Micros now) { station_.Tick(now); }
  ax25::Micros NextDeadline() const { return station_.NextDeadline(); }
  std::size_t TakeLineOutput(std::uint8_t* out, std::size_t capacity) {
    return station_.TakeLineOutput(out, capacity);
  }
  bool HasLineOutput() const { return station_.HasLineOutput(); }
  // Connected data taken from the core and not yet acknowledged by the peer.
  std::size_t Held() const { return station_.Link().Outstanding(); }

  // For RadioEventOrder.
  bool NextLinkEvent(tnc::RadioEventKind& kind, tnc::CallText& call);
  std::size_t ReadReceived(std::uint8_t* out, std::size_t n) {
    return station_.Link().ReadReceived(out, n);
  }
  bool NextHeard(ax25::Frame& out) { return station_.NextHeard(out); }

 private:
  struct Carrier;
  void Apply(const tnc::CallText& myCall, const ax25::LinkParams& p);

  ax25::KissStation station_;
  RadioEventOrder order_;
  // The keying parameters last sent to the TNC, so a change of another
  // parameter does not send them again; 0xFFFF: not sent yet.
  static constexpr std::uint16_t kNotSent = 0xFFFF;
  std::uint16_t txDelay_ = kNotSent, persist_ = kNotSent, slotTime_ = kNotSent;
  tnc::CallText appliedCall_;
  ax25::LinkParams applied_;
  bool haveApplied_ = false;
};

}  // namespace int14
