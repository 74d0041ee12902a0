// The simulator writes its events into the TNC core's log.
#pragma once

#include "tnc/event_log.h"

namespace tncsim {
using tnc::EventLog;
}  // namespace tncsim
