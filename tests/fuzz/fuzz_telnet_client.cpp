// Any byte stream from a telnet server: the client gives no more data than
// it was given, its answers stay bounded, and the terminal's bytes encoded
// and decoded by a client in the same modes come back unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/int14/telnet_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int14::telnet::Client client;
  std::array<std::uint8_t, 512> out;
  std::array<std::uint8_t, int14::telnet::Client::kAnswerBytes> answers;
  for (std::size_t at = 0; at < size; at += 64) {
    const std::size_t n = std::min<std::size_t>(64, size - at);
    if (client.FromServer(data + at, n, out.data()) > n) __builtin_trap();
    if (client.TakeAnswers(answers.data(), answers.size()) > answers.size()) __builtin_trap();
  }
  // What we send, read by a server-side decoder of the same NVT rules.
  const std::size_t n = std::min<std::size_t>(size, 128);
  std::array<std::uint8_t, 256> wire;
  const std::size_t w = client.ToServer(data, n, wire.data());
  int14::telnet::Decoder decoder;
  std::array<std::uint8_t, 256> again;
  std::size_t k = 0;
  bool cr = false;
  for (std::size_t i = 0; i < w; ++i) {
    const int14::telnet::Decoded d = decoder.Feed(wire[i]);
    if (d.kind != int14::telnet::Decoded::Kind::kData) continue;
    if (cr && d.byte == 0 && !client.BinaryOut()) {
      cr = false;
      continue;
    }
    cr = d.byte == '\r';
    again[k++] = d.byte;
  }
  if (k != n || std::memcmp(again.data(), data, n) != 0) __builtin_trap();
  return 0;
}
