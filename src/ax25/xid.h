// The information field of an XID frame (AX.25 2.2, 4.3.3.7): the link
// parameters a station offers or accepts. The field is a format indicator
// (0x82), a group (0x80 and a 16-bit length) and parameters as identifier,
// length and value, big-endian.
//
// Reading keeps to what the link uses: the classes of procedures (half or
// full duplex), the optional functions (REJ, SREJ, modulo 8 or 128), the
// receive I field length N1 (in bits), the receive window k, T1 and N2.
// A parameter that is absent, malformed or outside its range reads as the
// 2.2 default, so a peer's nonsense can never widen the window past the
// modulus or make frames longer than the link takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/frame.h"

namespace ax25 {

struct XidParams {
  bool modulo128 = false;
  bool srej = false;                 // selective reject offered (implies REJ)
  std::uint16_t infoBytes = kMaxInfo;  // N1: the largest I field the sender takes
  std::uint8_t window = 4;           // k: frames the sender takes unacknowledged
  std::uint16_t t1Ms = 3000;
  std::uint8_t retries = 10;
};

// The 2.2 defaults for a link of the modulus.
XidParams XidDefaults(Modulo modulo);

// The field from the frame's information; false when it is no XID group of
// parameters at all (then out holds the defaults for the modulus).
bool ReadXid(const std::uint8_t* data, std::size_t n, Modulo modulo, XidParams& out);

// The field for params into out (kXidBytes is always enough); its length.
inline constexpr std::size_t kXidBytes = 32;
std::size_t WriteXid(const XidParams& params, std::uint8_t* out);

}  // namespace ax25
