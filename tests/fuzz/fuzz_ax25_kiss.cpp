// Any byte stream on a KISS line: frames come out bounded and come back the
// same when encoded and decoded again; the same stream through a station
// with a link up or being set up leaves it answering, with its output,
// events and heard list bounded, and time moving on ends in a defined state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ax25/frame.h"
#include "ax25/kiss.h"
#include "ax25/kiss_station.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ax25::KissDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    ax25::KissFrame k;
    if (!decoder.Feed(data[i], k)) continue;
    if (k.length > ax25::KissDecoder::kMaxFrame) __builtin_trap();
    // Encoded again and decoded, a frame is the same frame.
    std::array<std::uint8_t, ax25::KissEncodedSize(ax25::KissDecoder::kMaxFrame)> encoded;
    const std::size_t n =
        ax25::KissEncode(k.port, k.command, k.data, k.length, encoded.data(), encoded.size());
    if (n == 0) __builtin_trap();
    ax25::KissDecoder again;
    ax25::KissFrame back;
    bool got = false;
    for (std::size_t j = 0; j < n; ++j) got = again.Feed(encoded[j], back) || got;
    if (!got || back.port != k.port || back.command != k.command || back.length != k.length ||
        std::memcmp(back.data, k.data, k.length) != 0) {
      __builtin_trap();
    }
    ax25::Frame f;
    if (k.command == ax25::KissCommand::kData) {
      ax25::DecodeFrame(k.data, k.length, ax25::Modulo::k8, f);
    }
  }

  ax25::Address local;
  ax25::Address remote;
  ax25::ParseAddress("N0CALL", local);
  ax25::ParseAddress("W1AW-1", remote);
  static ax25::KissStation station(local);  // large: one instance, reset per input
  station = ax25::KissStation(local);
  if (size > 0 && (data[0] & 1)) station.Link().Connect(remote, ax25::Path{}, 0);
  ax25::Micros now = 0;
  std::array<std::uint8_t, 4096> out;
  for (std::size_t at = 0; at < size; at += 64) {
    const std::size_t n = size - at < 64 ? size - at : 64;
    station.FromLine(data + at, n, now);
    now += 250 * ax25::kMicrosPerMs;
    station.Tick(now);
    station.TakeLineOutput(out.data(), out.size());
    ax25::Frame f;
    while (station.NextHeard(f)) {
    }
    ax25::LinkEvent e;
    while (station.Link().NextEvent(e)) {
    }
    station.Link().ReadReceived(out.data(), out.size());
  }
  // Left alone, the link settles: connected and polling, or down.
  for (int i = 0; i < 64 && station.Link().NextDeadline() != ax25::kNever; ++i) {
    now = station.Link().NextDeadline();
    station.Tick(now);
    station.TakeLineOutput(out.data(), out.size());
    if (station.Link().State() == ax25::LinkState::kConnected) break;
  }
  return 0;
}
