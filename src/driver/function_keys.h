// The PC-98 function keys: the 56 definitions saved, the terminal's 31
// shortcuts set, and everything put back, through the ROM service INT DCh.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"
#include "platform/pc98/machine.h"

namespace driver {

inline constexpr int kKeyCount = 56;
inline constexpr int kTerminalKeyCount = 31;
using KeyText = vexal::Text<16>;

// The terminal's shortcuts, key numbers 1..31 at index 0..30.
const std::array<KeyText, kTerminalKeyCount>& TerminalKeys();

class FunctionKeys {
 public:
  explicit FunctionKeys(pc98::Machine& machine);

  KeyText ReadKeyDefinition(int n);
  void WriteKeyDefinition(int n, const KeyText& text);
  void SaveFunctionKeys();
  void SetFunctionKeys();
  void RestoreFunctionKeys();

  const std::array<KeyText, kKeyCount>& SavedKeys() const { return savedKeys_; }

 private:
  pc98::Machine& machine_;
  std::array<KeyText, kKeyCount> savedKeys_{};
};

}  // namespace driver
