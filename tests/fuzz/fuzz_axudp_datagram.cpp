// Any datagram from the AXUDP peer: the reader drops it or gives one KISS
// frame of the bytes before a good FCS; those frames through our station
// leave it answering, bounded, and its output goes back out as datagrams
// that the reader takes again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ax25/axudp.h"
#include "ax25/kiss.h"
#include "ax25/kiss_station.h"
#include "platform/int14/axudp_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ax25::Address local;
  ax25::ParseAddress("N0CALL", local);
  static ax25::KissStation station(local);  // large: one instance, reset per input
  station = ax25::KissStation(local);
  static int14::KissToDatagrams back;
  back = int14::KissToDatagrams();
  std::array<std::uint8_t, 4096> kiss;
  std::array<std::uint8_t, 4096> out;
  ax25::Micros now = 0;
  // The input as datagrams: each a length byte and that many bytes.
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min<std::size_t>(data[at] * 2u, size - at - 1);
    const std::uint8_t* d = data + at + 1;
    at += 1 + n;
    const std::size_t k = int14::DatagramToKiss(d, n, kiss.data(), kiss.size());
    const std::size_t frame = ax25::AxudpFrameLength(d, n);
    if ((k == 0) != (frame == 0) || k > ax25::KissEncodedSize(ax25::kMaxFrameBytes)) {
      __builtin_trap();
    }
    station.FromLine(kiss.data(), k, now);
    now += 100 * ax25::kMicrosPerMs;
    station.Tick(now);
    const std::size_t w = station.TakeLineOutput(out.data(), out.size());
    back.Feed(out.data(), w, [](const std::uint8_t* g, std::size_t m) {
      if (ax25::AxudpFrameLength(g, m) + ax25::kFcsBytes != m) __builtin_trap();
    });
    ax25::Frame f;
    while (station.NextHeard(f)) {
    }
    ax25::LinkEvent e;
    while (station.Link().NextEvent(e)) {
    }
    station.Link().ReadReceived(out.data(), out.size());
  }
  return 0;
}
