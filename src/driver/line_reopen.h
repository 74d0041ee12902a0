// When the driver tries a lost line again: each port at most every
// kReopenIntervalMs, so a device that went away comes back without a
// restart and an absent one costs no busy loop of opens.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc98/machine.h"

namespace driver {

inline constexpr std::uint64_t kReopenIntervalMs = 500;

struct LineReopen {
  std::array<std::uint64_t, pc98::kSerialPorts> lastTryMs{};
};

void ReopenLostLines(pc98::Machine& machine, LineReopen& reopen, std::uint64_t nowMs);
// Milliseconds until ReopenLostLines has a line to try, or -1 while none is lost.
int NextReopenMs(const pc98::Machine& machine, const LineReopen& reopen, std::uint64_t nowMs);

}  // namespace driver
