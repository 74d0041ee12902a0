#include "driver/line_reopen.h"

namespace driver {

void ReopenLostLines(pc98::Machine& machine, LineReopen& reopen, std::uint64_t nowMs) {
  for (int p = 0; p < pc98::kSerialPorts; ++p) {
    std::uint64_t& last = reopen.lastTryMs[static_cast<std::size_t>(p)];
    if (!machine.LineLost(p) || nowMs - last < kReopenIntervalMs) continue;
    last = nowMs;
    machine.ReopenLine(p);
  }
}

}  // namespace driver
