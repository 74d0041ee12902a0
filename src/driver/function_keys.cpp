#include "driver/function_keys.h"

#include <string_view>

namespace driver {

namespace {

// The 16-byte block the ROM service reads and writes, in the driver's data.
constexpr std::uint16_t kBlockSegment = 0x0060;
constexpr std::uint16_t kBlockOffset = 0x0000;
constexpr std::uint32_t kBlockAddress = (static_cast<std::uint32_t>(kBlockSegment) << 4) + kBlockOffset;
constexpr int kFirstShortKey = 21;  // ROLL UP .. SHIFT+HOME/CLR hold 5 bytes
constexpr int kLastShortKey = 31;
constexpr std::size_t kLongKeyBytes = 15;
constexpr std::size_t kShortKeyBytes = 5;

using namespace std::string_view_literals;

// 0xFE, a 5-byte label, then what the key types.
constexpr std::string_view kF1 = "\xFEYappU\x1BY\rU "sv;
constexpr std::string_view kF2 = "\xFEYappD\x1BY\rD "sv;
constexpr std::string_view kF3 = "\xFE" "FileU\x1B" "F\rU "sv;
constexpr std::string_view kF4 = "\xFE" "FileD\x1B" "F\rD "sv;
constexpr std::string_view kF5 = "\xFEMsDos\x1BM\r"sv;
constexpr std::string_view kF10 = "\xFE" "Exit EXIT\r"sv;
constexpr std::string_view kBlank = " "sv;
constexpr std::string_view kRollUp = "\x17"sv;    // Ctrl+W: page up
constexpr std::string_view kRollDown = "\x1A"sv;  // Ctrl+Z: page down
constexpr std::string_view kUp = "\x05"sv;        // Ctrl+E: scroll up
constexpr std::string_view kLeft = "\x13"sv;      // Ctrl+S
constexpr std::string_view kRight = "\x04"sv;     // Ctrl+D
constexpr std::string_view kDown = "\x18"sv;      // Ctrl+X: scroll down

std::array<KeyText, kTerminalKeyCount> MakeTerminalKeys() {
  std::array<KeyText, kTerminalKeyCount> keys;
  for (KeyText& k : keys) k.Assign(kBlank);
  keys[0].Assign(kF1);
  keys[1].Assign(kF2);
  keys[2].Assign(kF3);
  keys[3].Assign(kF4);
  keys[4].Assign(kF5);
  keys[9].Assign(kF10);
  keys[20].Assign(kRollUp);
  keys[21].Assign(kRollDown);
  keys[24].Assign(kUp);
  keys[25].Assign(kLeft);
  keys[26].Assign(kRight);
  keys[27].Assign(kDown);
  return keys;
}

}  // namespace

const std::array<KeyText, kTerminalKeyCount>& TerminalKeys() {
  static const std::array<KeyText, kTerminalKeyCount> keys = MakeTerminalKeys();
  return keys;
}

FunctionKeys::FunctionKeys(pc98::Machine& machine) : machine_(machine) {}

KeyText FunctionKeys::ReadKeyDefinition(int n) {
  pc98::Registers r;
  r.cx = pc98::kKeyServiceRead;
  r.ax = static_cast<std::uint16_t>(n);
  r.ds = kBlockSegment;
  r.dx = kBlockOffset;
  machine_.Interrupt(pc98::kFunctionKeyVector, r);
  // The text runs to the last non-zero byte; zero bytes before it belong to it.
  const std::size_t significant = (n >= kFirstShortKey && n <= kLastShortKey) ? kShortKeyBytes : kLongKeyBytes;
  std::size_t length = 0;
  for (std::size_t i = 0; i < significant; ++i) {
    if (machine_.ReadByte(kBlockAddress + static_cast<std::uint32_t>(i)) != 0) length = i + 1;
  }
  KeyText text;
  for (std::size_t i = 0; i < length; ++i) text.Append(machine_.ReadByte(kBlockAddress + static_cast<std::uint32_t>(i)));
  return text;
}

void FunctionKeys::WriteKeyDefinition(int n, const KeyText& text) {
  const std::string_view bytes = text.View();
  for (std::size_t i = 0; i < pc98::kKeyBlockSize; ++i) {
    const std::uint8_t b = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
    machine_.WriteByte(kBlockAddress + static_cast<std::uint32_t>(i), b);
  }
  pc98::Registers r;
  r.cx = pc98::kKeyServiceWrite;
  r.ax = static_cast<std::uint16_t>(n);
  r.ds = kBlockSegment;
  r.dx = kBlockOffset;
  machine_.Interrupt(pc98::kFunctionKeyVector, r);
}

void FunctionKeys::SaveFunctionKeys() {
  for (int n = 1; n <= kKeyCount; ++n) savedKeys_[static_cast<std::size_t>(n - 1)] = ReadKeyDefinition(n);
}

void FunctionKeys::SetFunctionKeys() {
  for (int n = 1; n <= kTerminalKeyCount; ++n) WriteKeyDefinition(n, TerminalKeys()[static_cast<std::size_t>(n - 1)]);
}

void FunctionKeys::RestoreFunctionKeys() {
  for (int n = 1; n <= kKeyCount; ++n) WriteKeyDefinition(n, savedKeys_[static_cast<std::size_t>(n - 1)]);
}

}  // namespace driver
