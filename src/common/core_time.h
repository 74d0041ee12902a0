// Time as the protocol cores take it: microseconds on a clock the caller
// owns. The cores never read a clock themselves; every step is given "now".
#pragma once

#include <cstdint>

namespace vexal {

using Micros = std::uint64_t;

inline constexpr Micros kMicrosPerMs = 1000;
inline constexpr Micros kMicrosPerSecond = 1000 * kMicrosPerMs;
// The TNC's parameters count short times in tenths of a second (PACTIME,
// RESPTIME).
inline constexpr Micros kParameterTick = 100 * kMicrosPerMs;
// A deadline that never comes.
inline constexpr Micros kNever = ~Micros{0};

}  // namespace vexal
