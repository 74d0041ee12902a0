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

int NextReopenMs(const pc98::Machine& machine, const LineReopen& reopen, std::uint64_t nowMs) {
  int next = -1;
  for (int p = 0; p < pc98::kSerialPorts; ++p) {
    if (!machine.LineLost(p)) continue;
    const std::uint64_t due = reopen.lastTryMs[static_cast<std::size_t>(p)] + kReopenIntervalMs;
    const int wait = due > nowMs ? static_cast<int>(due - nowMs) : 0;
    if (next < 0 || wait < next) next = wait;
  }
  return next;
}

}  // namespace driver
