#include "platform/crtx/console.h"

namespace crtx {

namespace {

// The terminal's default review keys: scroll up/down, page up/down, and the
// file selector's left and right.
constexpr char kCtrlE = 0x05;
constexpr char kCtrlS = 0x13;
constexpr char kCtrlD = 0x04;
constexpr char kCtrlX = 0x18;
constexpr char kCtrlW = 0x17;
constexpr char kCtrlZ = 0x1A;

void Define(KeyTable& table, int key, char code) {
  table[static_cast<std::size_t>(key - 1)].Assign(std::string_view(&code, 1));
}

}  // namespace

KeyTable DefaultKeyTable() {
  KeyTable table{};
  Define(table, kKeyUp, kCtrlE);
  Define(table, kKeyLeft, kCtrlS);
  Define(table, kKeyRight, kCtrlD);
  Define(table, kKeyDown, kCtrlX);
  Define(table, kKeyRollUp, kCtrlW);
  Define(table, kKeyRollDown, kCtrlZ);
  return table;
}

std::string_view KeyTypes(const KeyDefinition& definition) {
  std::string_view all = definition.View();
  if (all.empty() || static_cast<std::uint8_t>(all[0]) != kKeyLabelMark) return all;
  if (all.size() <= kKeyLabelBlock) return {};
  return all.substr(kKeyLabelBlock);
}

}  // namespace crtx
