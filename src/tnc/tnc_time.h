// The TNC core's time: the cores' microseconds (common/core_time.h).
#pragma once

#include "common/core_time.h"

namespace tnc {

using vexal::kMicrosPerMs;
using vexal::kMicrosPerSecond;
using vexal::kNever;
using vexal::Micros;

}  // namespace tnc
