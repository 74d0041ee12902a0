// Any byte stream on a KISS line: frames come out bounded, and every frame
// the decoder hands on goes through the AX.25 frame reader.
#include <cstddef>
#include <cstdint>

#include "ax25/frame.h"
#include "ax25/kiss.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ax25::KissDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    ax25::KissFrame k;
    if (!decoder.Feed(data[i], k)) continue;
    if (k.length > ax25::KissDecoder::kMaxFrame) __builtin_trap();
    ax25::Frame f;
    if (k.command == ax25::KissCommand::kData) {
      ax25::DecodeFrame(k.data, k.length, ax25::Modulo::k8, f);
    }
  }
  return 0;
}
