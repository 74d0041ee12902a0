// The termios mode of a host serial line: raw, at the line's rate, with its
// framing and flow control. Kept apart from the endpoint so that the mapping
// can be checked without a device.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/int14/line_framing.h"

namespace int14 {

// The termios code of a rate in bit/s; false for a rate termios has none for.
bool RateCode(std::uint32_t bitsPerSecond, speed_t& code);

// Turns mode (as tcgetattr gave it) into the raw mode of the line. False
// when the rate has no termios code.
bool MakeSerialMode(const LineSettings& line, termios& mode);

// Whether a mode read back from the driver still has the framing asked for:
// some drivers (a pty, among others) keep 8N1 whatever they are given.
bool FramingHeld(const termios& mode, const LineFraming& asked);

}  // namespace int14
