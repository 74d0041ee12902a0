// The CPU registers a software interrupt passes and returns.
#pragma once

#include <cstdint>

namespace pc98 {

inline constexpr std::uint16_t kInterruptFlag = 0x0200;  // IF in FLAGS

struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t ds = 0;
  std::uint16_t flags = 0;

  std::uint8_t Ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t Al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t Cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t Dl() const { return static_cast<std::uint8_t>(dx); }
  std::uint8_t Dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

// A real-mode far address, segment:offset, as the vector table holds it.
struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool operator==(const FarPointer&) const = default;
};

}  // namespace pc98
