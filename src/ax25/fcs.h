// The frame check sequence of HDLC, as AX.25 frames carry it on the air and
// in RFC 1226's encapsulation: CRC-16 with the polynomial x^16 + x^12 + x^5
// + 1, bits taken low first, started at FFFF and sent complemented, its low
// byte first. Run over a frame and its own FCS, the register ends at the
// fixed remainder kFcsGood.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ax25 {

inline constexpr std::size_t kFcsBytes = 2;
inline constexpr std::uint16_t kFcsGood = 0xF0B8;

// The FCS of n bytes (the complemented register).
std::uint16_t Fcs(const std::uint8_t* data, std::size_t n);
// True when the last two of the n bytes are the FCS of those before them.
bool FcsValid(const std::uint8_t* data, std::size_t n);

}  // namespace ax25
