#include "tncsim/agw_loop.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/int14/fd_io.h"
#include "tncsim/agw_station.h"
#include "tncsim/host_io.h"

namespace tncsim {

namespace {

constexpr tnc::Micros kReconnectAfter = tnc::kMicrosPerSecond;
constexpr std::size_t kBlock = 4096;

int ConnectTo(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int14::SetNonBlocking(fd);
  }
  return fd;
}

}  // namespace

int RunAgwStation(const SimOptions& options, tnc::EventLog& log) {
  ax25::Address call;
  if (!ax25::ParseAddress(options.sim.station.call, call)) {
    std::fprintf(stderr, "tncsim: not a station call: %s\n", options.sim.station.call.c_str());
    return 2;
  }
  AgwStation station(options.sim.station, call, log);
  int fd = -1;
  tnc::Micros retryAt = 0;
  std::array<std::uint8_t, kBlock> in;
  std::size_t inCount = 0;  // read but not yet taken by the station
  std::array<std::uint8_t, kBlock> out;
  std::size_t outCount = 0;
  bool said = false;
  for (;;) {
    tnc::Micros now = int14::MonotonicNowMicros();
    if (fd < 0 && now >= retryAt) {
      fd = ConnectTo(options.agwHost, options.port);
      if (fd < 0) {
        if (!said) std::fprintf(stderr, "tncsim: no AGW port at %s:%u yet, trying again\n",
                                options.agwHost.c_str(), static_cast<unsigned>(options.port));
        said = true;
        retryAt = now + kReconnectAfter;
      } else {
        said = false;
        inCount = outCount = 0;
        station.Start(now);
        log.Write("agw-open");
      }
    }
    if (fd >= 0 && inCount != 0) {
      const std::size_t k = station.FromAgw(in.data(), inCount, now);
      std::copy(in.begin() + static_cast<long>(k), in.begin() + static_cast<long>(inCount),
                in.begin());
      inCount -= k;
    }
    station.Step(now);
    bool lost = fd >= 0 && station.Failed();
    while (fd >= 0 && !lost) {
      if (outCount == 0) outCount = station.TakeForAgw(out.data(), out.size());
      if (outCount == 0) break;
      const long w = int14::WriteOnce(fd, out.data(), outCount, true);
      if (w <= 0) {
        lost = w < 0;
        break;
      }
      std::copy(out.begin() + w, out.begin() + static_cast<long>(outCount), out.begin());
      outCount -= static_cast<std::size_t>(w);
    }
    if (lost) {
      close(fd);
      fd = -1;
      retryAt = now + kReconnectAfter;
      log.Write("agw-lost");
      continue;
    }

    tnc::Micros next = station.NextDeadline();
    if (fd < 0) next = std::min(next, retryAt);
    int timeout = -1;
    if (next != tnc::kNever) {
      const tnc::Micros wait = next > now ? next - now : 0;
      timeout = static_cast<int>(std::min<tnc::Micros>((wait + tnc::kMicrosPerMs - 1) / tnc::kMicrosPerMs, 60000));
    }
    pollfd p{fd, 0, 0};
    if (fd >= 0) {
      if (inCount < in.size()) p.events |= POLLIN;
      if (outCount != 0 || station.HasOutput()) p.events |= POLLOUT;
    }
    if (poll(&p, fd >= 0 ? 1 : 0, timeout) < 0 && errno != EINTR) return 1;
    if (fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      const long r = int14::ReadFd(fd, in.data() + inCount, in.size() - inCount, true);
      if (r > 0) {
        inCount += static_cast<std::size_t>(r);
      } else if (r < 0) {
        close(fd);
        fd = -1;
        retryAt = int14::MonotonicNowMicros() + kReconnectAfter;
        log.Write("agw-lost");
      }
    }
  }
}

}  // namespace tncsim
