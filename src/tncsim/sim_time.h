// Simulated time is the TNC core's time: microseconds on a clock the caller
// owns.
#pragma once

#include "tnc/tnc_time.h"

namespace tncsim {
using tnc::kMicrosPerMs;
using tnc::kMicrosPerSecond;
using tnc::kNever;
using tnc::Micros;
}  // namespace tncsim
