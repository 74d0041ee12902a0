// AgwRadio: the TNC core's radio side on a modem program's AGW interface;
// the program's own AX.25 stack runs the link (ax25::AgwClient). No I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/agw_client.h"
#include "platform/int14/radio_convert.h"
#include "tnc/radio_side.h"

namespace int14 {

class AgwRadio {
 public:
  explicit AgwRadio(std::uint8_t radioPort);

  bool Take(const tnc::RadioRequest& request, ax25::Micros now);
  const tnc::RadioEvent* PeekEvent() { return order_.Peek(*this); }
  void PopEvent() { order_.Pop(); }

  // A new connection to the program: register again; a link it had is gone.
  void LineOpened();
  std::size_t FromLine(const std::uint8_t* data, std::size_t n, ax25::Micros now) {
    return client_.FromLine(data, n, now);
  }
  bool Failed() const { return client_.Failed(); }
  void Tick(ax25::Micros now) { client_.Tick(now); }
  ax25::Micros NextDeadline() const { return client_.NextDeadline(); }
  std::size_t TakeLineOutput(std::uint8_t* out, std::size_t capacity) {
    return client_.TakeLineOutput(out, capacity);
  }
  bool HasLineOutput() const { return client_.HasLineOutput(); }
  // Connected data taken from the core and not yet on the air.
  std::size_t Held() const { return client_.Held(); }

  // For RadioEventOrder.
  bool NextLinkEvent(tnc::RadioEventKind& kind, tnc::CallText& call);
  std::size_t ReadReceived(std::uint8_t* out, std::size_t n) { return client_.ReadReceived(out, n); }
  bool NextHeard(ax25::Frame& out) { return client_.NextHeard(out); }

 private:
  struct Carrier;

  ax25::AgwClient client_;
  RadioEventOrder order_;
  bool lostLink_ = false;  // a link was up when the connection to the program went
  ax25::Address lostPeer_;
};

}  // namespace int14
