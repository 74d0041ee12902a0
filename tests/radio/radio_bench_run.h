// The real-time loop of radio_bench.h.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "ax25/frame.h"
#include "ax25/kiss.h"

namespace radio {

// With RADIO_TRACE set, every KISS data frame each way on stderr, stamped.
inline void TraceKiss(ax25::KissDecoder& decoder, const std::uint8_t* data, std::size_t n,
                      const char* way) {
  static const bool on = std::getenv("RADIO_TRACE") != nullptr;
  if (!on) return;
  for (std::size_t i = 0; i < n; ++i) {
    ax25::KissFrame k;
    if (!decoder.Feed(data[i], k) || k.command != ax25::KissCommand::kData) continue;
    const std::uint8_t control = k.length > 14 ? k.data[14] : 0;
    const std::uint8_t control2 = k.length > 15 ? k.data[15] : 0;
    std::fprintf(stderr, "%10.3f %s %3zu bytes control %02X %02X\n",
                 static_cast<double>(Now() % 100000000) / 1e6, way, k.length, control, control2);
  }
}

template <typename Core, typename Done>
bool Drive(int fd, Core& core, int ms, Done done) {
  ax25::KissDecoder traceOut, traceIn;
  const ax25::Micros end = Now() + static_cast<ax25::Micros>(ms) * ax25::kMicrosPerMs;
  std::array<std::uint8_t, 4096> in{};
  std::size_t inCount = 0;
  std::array<std::uint8_t, 4096> out{};
  for (;;) {
    ax25::Micros now = Now();
    core.Tick(now);
    for (;;) {
      const std::size_t n = core.TakeLineOutput(out.data(), out.size());
      if (n == 0) break;
      TraceKiss(traceOut, out.data(), n, ">>");
      std::size_t sent = 0;
      while (sent < n) {
        const ssize_t w = send(fd, out.data() + sent, n - sent, MSG_NOSIGNAL);
        if (w <= 0) return false;
        sent += static_cast<std::size_t>(w);
      }
    }
    if (done()) return true;
    if (now >= end) return false;
    const ax25::Micros next = std::min(core.NextDeadline(), end);
    const int wait = next > now ? static_cast<int>((next - now + 999) / 1000) : 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, std::min(wait, 50)) > 0) {
      const ssize_t r = recv(fd, in.data() + inCount, in.size() - inCount, MSG_DONTWAIT);
      if (r == 0) return false;
      if (r > 0) {
        TraceKiss(traceIn, in.data() + inCount, static_cast<std::size_t>(r), "<<");
        inCount += static_cast<std::size_t>(r);
      }
    }
    now = Now();
    if constexpr (std::is_same_v<decltype(core.FromLine(in.data(), 0, now)), void>) {
      core.FromLine(in.data(), inCount, now);
      inCount = 0;
    } else {
      const std::size_t k = core.FromLine(in.data(), inCount, now);
      std::copy(in.begin() + static_cast<long>(k), in.begin() + static_cast<long>(inCount),
                in.begin());
      inCount -= k;
    }
  }
}

}  // namespace radio
