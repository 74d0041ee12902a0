// Any byte stream from the modem's line into the built-in TNC's radio side,
// KISS with our AX.25 link or a modem program's AGW interface, with the TNC
// core behind it calling out and monitoring: the stream is taken or refused
// without a crash or a hang, and the core, the link and their queues stay
// bounded while time runs on (timers, retries, the link giving up).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/int14/agw_radio.h"
#include "platform/int14/builtin_tnc_endpoint.h"
#include "platform/int14/kiss_radio.h"
#include "tnc/tnc.h"

namespace {

constexpr std::string_view kHostTyping = "MYCALL N0CALL\rMONITOR ON\rC W1AW V RELAY\r";

template <typename Radio>
void Run(const std::uint8_t* data, std::size_t size) {
  // Large: one instance each, made afresh per input.
  static tnc::Tnc tnc;
  static Radio radio(0);
  tnc = tnc::Tnc();
  radio = Radio(0);
  ax25::Micros now = 1;
  tnc.PowerOn(now);
  radio.LineOpened();
  for (char c : kHostTyping) tnc.FromHost(static_cast<std::uint8_t>(c), now);
  std::array<std::uint8_t, 4096> out{};
  std::size_t at = 0;
  int stalls = 0;
  while (at < size && stalls < 4 && !radio.Failed()) {
    const std::size_t n = std::min<std::size_t>(size - at, 97);
    const std::size_t k = radio.FromLine(data + at, n, now);
    stalls = k == 0 ? stalls + 1 : 0;
    at += k;
    int14::builtin_tnc::Exchange(tnc, radio, now);
    while (radio.TakeLineOutput(out.data(), out.size()) != 0) {
    }
    while (tnc.ToHost().Read(out.data(), out.size()) != 0) {
    }
    // Typed lines go out as the link allows.
    tnc.FromHost('x', now);
    if (at % 5 == 0) tnc.FromHost('\r', now);
    now += 50 * ax25::kMicrosPerMs;
  }
  // Timers run out: retries, the check, the link giving up.
  for (int i = 0; i < 200; ++i) {
    now += ax25::kMicrosPerSecond;
    int14::builtin_tnc::Exchange(tnc, radio, now);
    while (radio.TakeLineOutput(out.data(), out.size()) != 0) {
    }
    while (tnc.ToHost().Read(out.data(), out.size()) != 0) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    Run<int14::KissRadio>(data + 1, size - 1);
  } else {
    Run<int14::AgwRadio>(data + 1, size - 1);
  }
  return 0;
}
