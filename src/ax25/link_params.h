// The link's parameters, one set for the TNC's commands, its radio sides and
// the data link, held in the link's own units: time in Micros (the link's
// clock), sizes in bytes, the window in frames, the rate in bit/s. The TNC's
// commands convert where they show or take a value (FRACK in seconds,
// RESPTIME in 100 ms ticks, ...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/frame.h"
#include "common/core_time.h"

namespace ax25 {

struct LinkParams {
  Modulo modulo = Modulo::k8;      // asked for on outgoing connects (AX25V22: 128)
  std::uint8_t window = 4;         // k, MAXFRAME
  std::uint8_t retries = 10;       // N2, RETRY; 0 tries for ever
  // T1 of a direct link before any measurement (FRACK)
  vexal::Micros frack = 3 * vexal::kMicrosPerSecond;
  vexal::Micros respTime = 500 * vexal::kMicrosPerMs;   // T2, RESPTIME
  vexal::Micros check = 180 * vexal::kMicrosPerSecond;  // T3, CHECK; 0 polls never
  std::size_t pacLen = 128;        // PACLEN, 1..kMaxInfo
  // The channel's bit rate (HBAUD), for the airtime of frames; 0 for a link
  // with no airtime to speak of (over UDP).
  std::uint32_t bitRate = 1200;
  // The channel access of a KISS TNC (TXDELAY, PERSIST, SLOTTIME): the TNC
  // keys its transmitter by them; the data link does not use them.
  vexal::Micros txDelay = 300 * vexal::kMicrosPerMs;
  std::uint8_t persist = 63;       // p = (persist + 1) / 256
  vexal::Micros slotTime = 100 * vexal::kMicrosPerMs;
};

}  // namespace ax25
