// AX.25 over UDP (AXUDP), as node programs link over the internet: each
// datagram is one AX.25 frame (addresses, control, PID, information; no
// flags, no bit stuffing) followed by its FCS, low byte first (RFC 1226's
// encapsulation, carried in UDP instead of raw IP).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/fcs.h"
#include "ax25/frame.h"

namespace ax25 {

// Destination, source and a control byte: no frame is shorter.
inline constexpr std::size_t kMinFrameBytes = 2 * kAddressBytes + 1;
inline constexpr std::size_t kMaxDatagramBytes = kMaxFrameBytes + kFcsBytes;

// The length of the frame a datagram of n bytes carries (the bytes before
// its FCS), or 0 when the datagram is to be dropped: shorter than the
// smallest frame with its FCS, longer than the largest, or a bad FCS.
std::size_t AxudpFrameLength(const std::uint8_t* datagram, std::size_t n);

// The datagram of a frame of n bytes (at most kMaxFrameBytes) into out,
// which holds n + kFcsBytes; returns that count.
std::size_t AxudpEncode(const std::uint8_t* frame, std::size_t n, std::uint8_t* out);

}  // namespace ax25
