// AX.25 station addresses: a call of up to six letters and digits with an
// SSID of 0..15, as typed ("W1AW-1") and as carried in a frame (seven bytes:
// the call shifted left one bit and padded with blanks, then the SSID byte
// with the C/R or has-been-repeated bit, two reserved bits and the end mark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace ax25 {

inline constexpr std::size_t kCallLength = 6;
inline constexpr std::size_t kAddressBytes = 7;
inline constexpr std::uint8_t kMaxSsid = 15;

struct Address {
  vexal::Text<kCallLength> call;  // upper case letters and digits
  std::uint8_t ssid = 0;

  bool operator==(const Address& other) const {
    return ssid == other.ssid && call.View() == other.call.View();
  }
  bool Empty() const { return call.Length() == 0; }
};

// "CALL" or "CALL-SSID", letters folded to upper case. False for an empty
// call, more than six characters, other characters, or an SSID beyond 15.
bool ParseAddress(std::string_view text, Address& out);

// "CALL" (SSID 0) or "CALL-SSID"; at most nine characters.
vexal::Text<9> FormatAddress(const Address& a);

// The seven bytes of an address field. bit7 is the C/R bit of the destination
// and source fields, or the has-been-repeated bit of a digipeater field;
// last marks the final address of the frame.
void EncodeAddress(const Address& a, bool bit7, bool last, std::uint8_t* out);

// The address in seven bytes; false when the call holds bytes no station
// call has. bit7 and last give the flag bits.
bool DecodeAddress(const std::uint8_t* in, Address& out, bool& bit7, bool& last);

}  // namespace ax25
