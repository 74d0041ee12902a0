// The key table of a machine with a function-key service: under keldra the
// keys type what the driver defined for them, read once at start-up.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/crtx/console.h"

namespace crtx {

inline constexpr std::size_t kKeyBlockSize = 16;
// Reads key 1..56's 16-byte block from the machine; false when it cannot.
using KeyBlockReader = std::function<bool(int key, std::uint8_t (&block)[kKeyBlockSize])>;

// The definition a block holds: up to its last non-zero byte among the
// first 15 (keys 21 to 31: the first 5); zero bytes before it belong to it.
KeyDefinition KeyDefinitionOfBlock(int key, const std::uint8_t (&block)[kKeyBlockSize]);

// When int14Env names a driver's socket ("unix:..."), fills table from the
// machine's 56 keys and returns true; otherwise, or when a read fails, false
// and table is left as it was.
bool MachineKeyTable(const char* int14Env, const KeyBlockReader& read, KeyTable& table);

}  // namespace crtx
