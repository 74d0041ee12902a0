// The frame reader on any bytes, both moduli; what it accepts encodes back
// to a frame it reads the same way.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (ax25::Modulo m : {ax25::Modulo::k8, ax25::Modulo::k128}) {
    ax25::Frame f;
    if (!ax25::DecodeFrame(data, size, m, f)) continue;
    std::array<std::uint8_t, ax25::kMaxFrameBytes> out{};
    const std::size_t n = ax25::EncodeFrame(f, m, out.data());
    ax25::Frame again;
    if (!ax25::DecodeFrame(out.data(), n, m, again)) __builtin_trap();
    if (again.type != f.type || again.infoLength != f.infoLength || again.nr != f.nr ||
        again.ns != f.ns || again.path.count != f.path.count) {
      __builtin_trap();
    }
  }
  return 0;
}
