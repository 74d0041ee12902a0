// The real-time loop of radio_bench.h.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <type_traits>

namespace radio {

template <typename Core, typename Done>
bool Drive(int fd, Core& core, int ms, Done done) {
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
      if (r > 0) inCount += static_cast<std::size_t>(r);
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
