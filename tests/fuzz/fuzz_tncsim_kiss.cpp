// Any bytes into the KISS decoder: every frame it gives, encoded again and
// decoded, is the same frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tnc/kiss_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tnc::KissDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    tnc::KissDecoder::Frame frame;
    if (!decoder.Feed(data[i], frame)) continue;
    if (frame.length + 1 > tnc::KissDecoder::kMaxFrame) std::abort();
    std::array<std::uint8_t, 2 * tnc::KissDecoder::kMaxFrame + 4> encoded;
    const std::size_t n =
        tnc::KissEncode(frame.command, frame.data, frame.length, encoded.data(), encoded.size());
    if (n == 0) std::abort();
    std::array<std::uint8_t, tnc::KissDecoder::kMaxFrame> copy;
    std::memcpy(copy.data(), frame.data, frame.length);
    const std::uint8_t command = frame.command;
    const std::size_t length = frame.length;
    tnc::KissDecoder again;
    tnc::KissDecoder::Frame back;
    bool got = false;
    for (std::size_t k = 0; k < n; ++k) got = again.Feed(encoded[k], back) || got;
    if (!got || back.command != command || back.length != length ||
        std::memcmp(back.data, copy.data(), length) != 0) {
      std::abort();
    }
  }
  return 0;
}
