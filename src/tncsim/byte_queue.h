// The simulator's queues are the TNC core's.
#pragma once

#include "tnc/byte_queue.h"

namespace tncsim {
using tnc::ByteQueue;
}  // namespace tncsim
