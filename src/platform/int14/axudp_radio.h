// AxudpRadio: the TNC core's radio side on an AXUDP link: our AX.25 data
// link, as on a KISS TNC (KissRadio), whose frames an AXUDP line carries in
// datagrams. A datagram costs no airtime, so the link's timers are those of
// a fast channel: received I frames are acknowledged as soon as the
// datagrams that came together have been read (T2 of 0), whatever RESPTIME
// says for the radio; FRACK, RETRY, CHECK and MAXFRAME apply as set, and T1
// follows the round trips it measures. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/int14/kiss_radio.h"

namespace int14 {

// The acknowledgement delay (T2) on a link with no airtime.
inline constexpr ax25::Micros kNoAirtimeRespTime = 0;

class AxudpRadio {
 public:
  explicit AxudpRadio(std::uint8_t radioPort) : kiss_(radioPort) {}

  bool Take(const tnc::RadioRequest& request, ax25::Micros now);
  const tnc::RadioEvent* PeekEvent() { return kiss_.PeekEvent(); }
  void PopEvent() { kiss_.PopEvent(); }
  void LineOpened() { kiss_.LineOpened(); }
  std::size_t FromLine(const std::uint8_t* data, std::size_t n, ax25::Micros now) {
    return kiss_.FromLine(data, n, now);
  }
  bool Failed() const { return false; }
  void Tick(ax25::Micros now) { kiss_.Tick(now); }
  ax25::Micros NextDeadline() const { return kiss_.NextDeadline(); }
  std::size_t TakeLineOutput(std::uint8_t* out, std::size_t capacity) {
    return kiss_.TakeLineOutput(out, capacity);
  }
  bool HasLineOutput() const { return kiss_.HasLineOutput(); }
  // Connected data taken from the core and not yet acknowledged by the peer.
  std::size_t Held() const { return kiss_.Held(); }

 private:
  KissRadio kiss_;
  tnc::RadioRequest settings_;  // the parameters as the fast link applies them
};

}  // namespace int14
