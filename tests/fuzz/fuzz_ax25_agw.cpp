// Any byte stream from an AGW peer: frames come out with their announced
// length within bounds; a huge length stops the reader for good.
#include <cstddef>
#include <cstdint>

#include "ax25/agw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ax25::AgwReader reader;
  std::size_t at = 0;
  while (at < size) {
    ax25::AgwFrame f;
    bool ready = false;
    const std::size_t k = reader.Feed(data + at, size - at, f, ready);
    if (ready && f.header.dataLength > ax25::kAgwMaxData) __builtin_trap();
    if (k == 0) {
      if (!reader.Failed()) __builtin_trap();  // stuck without a reason
      break;
    }
    at += k;
  }
  return 0;
}
