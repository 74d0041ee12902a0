// How long a cancel waits behind the data the built-in TNC already holds:
// the built-in TNC (the real core, our AX.25 link over KISS) sends a stream
// of lines to a station over a simulated air of RATE bit/s (the station
// reads the KISS line no faster than the air carries it; its answers come at
// once), and after a few seconds the host writes a marker line, as the
// terminal writes a YAPP cancel after ESC. The figure is the time from that
// write to the marker reaching the station.
//
//   cancel_bench RATE [SECONDS]   SECONDS of data before the marker (default 8)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "ax25/address.h"
#include "ax25/kiss_station.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kMarker = "CANCEL-MARKER\r";

// The station at the far end of the air.
class Station {
 public:
  Station(int listenFd, double bytesPerSecond) : listen_(listenFd), rate_(bytesPerSecond) {
    ax25::ParseAddress("REMOTE", call_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Station() {
    stop_ = true;
    thread_.join();
  }
  // When the marker arrived (false while it has not).
  bool MarkerAt(Clock::time_point& at) {
    std::lock_guard<std::mutex> hold(mutex_);
    at = markerAt_;
    return marked_;
  }

 private:
  void Run() {
    pollfd a{listen_, POLLIN, 0};
    if (poll(&a, 1, 5000) != 1) return;
    const int fd = accept(listen_, nullptr, nullptr);
    ax25::KissStation station(call_);
    std::uint8_t buffer[4096];
    std::string seen;
    double budget = 0;
    auto last = Clock::now();
    while (!stop_) {
      const auto now = Clock::now();
      budget = std::min(budget + rate_ * std::chrono::duration<double>(now - last).count(), 64.0);
      last = now;
      const auto micros = static_cast<ax25::Micros>(int14::MonotonicNowMicros());
      if (budget >= 1) {
        const long n = int14::ReadFd(fd, buffer, static_cast<std::size_t>(budget), true);
        if (n < 0) break;
        if (n > 0) {
          budget -= static_cast<double>(n);
          station.FromLine(buffer, static_cast<std::size_t>(n), micros);
        }
      }
      station.Tick(micros);
      for (std::size_t k; (k = station.TakeLineOutput(buffer, sizeof buffer)) != 0;) {
        int14::FdWriter writer;
        writer.isSocket = true;
        writer.Write(fd, buffer, k);
      }
      for (std::size_t k; (k = station.Link().ReadReceived(buffer, sizeof buffer)) != 0;) {
        seen.append(reinterpret_cast<const char*>(buffer), k);
      }
      if (seen.find(kMarker) != std::string::npos) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!marked_) markerAt_ = Clock::now();
        marked_ = true;
      }
      if (seen.size() > 4096) seen.erase(0, seen.size() - 64);
      usleep(2000);
    }
    close(fd);
  }

  int listen_;
  double rate_;
  ax25::Address call_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool marked_ = false;
  Clock::time_point markerAt_{};
  std::thread thread_;
};

bool HostSays(int14::Endpoint& e, std::string_view what) {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    pollfd p{e.Fd(), POLLIN, 0};
    if (poll(&p, 1, 20) == 1) {
      char buffer[4096];
      const long n = e.Read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.find(what) != std::string::npos) return true;
  }
  return false;
}

void DrainHost(int14::Endpoint& e) {
  std::uint8_t buffer[4096];
  while (e.Read(buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cancel_bench RATE [SECONDS]\n");
    return 2;
  }
  const double rate = std::atof(argv[1]);
  const double before = argc > 2 ? std::atof(argv[2]) : 8;
  const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, 1) != 0 ||
      getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    return 1;
  }
  Station station(listenFd, rate / 8);
  std::string reason;
  auto tnc = int14::MakeEndpoint("kiss+tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), reason);
  if (!tnc || !tnc->Open() || !HostSays(*tnc, "cmd:")) {
    std::fprintf(stderr, "no built-in TNC: %s\n", reason.c_str());
    return 1;
  }
  const std::string_view connect = "MYCALL N0CALL\rECHO OFF\rC REMOTE\r";
  tnc->Write(reinterpret_cast<const std::uint8_t*>(connect.data()), connect.size());
  if (!HostSays(*tnc, "*** CONNECTED to REMOTE")) {
    std::fprintf(stderr, "no connect\n");
    return 1;
  }
  // Lines as fast as the TNC takes them, as an upload writes its packets.
  const auto start = Clock::now();
  std::size_t sent = 0;
  for (int n = 0; std::chrono::duration<double>(Clock::now() - start).count() < before; ++n) {
    const std::string line = "data line " + std::to_string(n) + " of an upload under way\r";
    tnc->Write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    sent += line.size();
    DrainHost(*tnc);
  }
  const auto esc = Clock::now();
  tnc->Write(reinterpret_cast<const std::uint8_t*>(kMarker.data()), kMarker.size());
  Clock::time_point arrived{};
  while (!station.MarkerAt(arrived)) {
    DrainHost(*tnc);
    usleep(5000);
    if (Clock::now() - esc > std::chrono::minutes(5)) {
      std::fprintf(stderr, "the marker never arrived\n");
      return 1;
    }
  }
  std::printf("air %6.0f bit/s: %zu bytes written in %.1f s; marker written to arrived %8.2f s\n",
              rate, sent, before, std::chrono::duration<double>(arrived - esc).count());
  tnc->Close();
  return 0;
}
