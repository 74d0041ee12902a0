#include "platform/crtx/machine_keys.h"

#include <string_view>

namespace crtx {

namespace {
constexpr std::string_view kDriverSocketPrefix = "unix:";
constexpr int kFirstShortKey = kKeyRollUp;
constexpr int kLastShortKey = kKeyShiftHomeClr;
constexpr std::size_t kLongKeyBytes = 15;
constexpr std::size_t kShortKeyBytes = 5;
}  // namespace

KeyDefinition KeyDefinitionOfBlock(int key, const std::uint8_t (&block)[kKeyBlockSize]) {
  const std::size_t significant = (key >= kFirstShortKey && key <= kLastShortKey) ? kShortKeyBytes : kLongKeyBytes;
  std::size_t length = 0;
  for (std::size_t i = 0; i < significant; ++i) {
    if (block[i] != 0) length = i + 1;
  }
  KeyDefinition definition;
  definition.Assign(block, length);
  return definition;
}

bool MachineKeyTable(const char* int14Env, const KeyBlockReader& read, KeyTable& table) {
  if (int14Env == nullptr || !std::string_view(int14Env).starts_with(kDriverSocketPrefix)) return false;
  KeyTable machine{};
  for (int key = 1; key <= kKeyCount; ++key) {
    std::uint8_t block[kKeyBlockSize] = {};
    if (!read(key, block)) return false;
    machine[static_cast<std::size_t>(key - 1)] = KeyDefinitionOfBlock(key, block);
  }
  table = machine;
  return true;
}

}  // namespace crtx
