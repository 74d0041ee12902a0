#include "ax25/fcs.h"

#include <array>

namespace ax25 {

namespace {

constexpr std::uint16_t kReflectedPolynomial = 0x8408;

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t r = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<std::uint16_t>((r & 1) ? (r >> 1) ^ kReflectedPolynomial : r >> 1);
    }
    t[i] = r;
  }
  return t;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

std::uint16_t Register(const std::uint8_t* data, std::size_t n) {
  std::uint16_t r = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    r = static_cast<std::uint16_t>((r >> 8) ^ kTable[(r ^ data[i]) & 0xFF]);
  }
  return r;
}

}  // namespace

std::uint16_t Fcs(const std::uint8_t* data, std::size_t n) {
  return static_cast<std::uint16_t>(~Register(data, n));
}

bool FcsValid(const std::uint8_t* data, std::size_t n) {
  return n >= kFcsBytes && Register(data, n) == kFcsGood;
}

}  // namespace ax25
