// keldra's service across the socket: the round trip of one INT 14h call
// from the client to the CPU loop and back; and a flood from a sender that
// honours RTS while the terminal reads nothing (as in command mode), which
// must come through whole and in order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "driver/cpu_loop.h"
#include "driver/keldra.h"
#include "driver/socket_carrier.h"
#include "platform/int14/fd_io.h"
#include "platform/int14/unix_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The TNC's side of the built-in port: a socket pair whose far end a sender
// writes to while RTS is active.
class FloodLine final : public int14::Endpoint {
 public:
  FloodLine() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      near_ = fds[0];
      far = fds[1];
      const int small = 4096;  // a TNC holds little
      ::setsockopt(far, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
  }
  ~FloodLine() override {
    ::close(near_);
    ::close(far);
  }
  bool Open() override { return near_ >= 0; }
  void Close() override {}
  int Fd() const override { return near_; }
  long Read(std::uint8_t* data, std::size_t capacity) override { return int14::ReadFd(near_, data, capacity); }
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
  void SetRts(bool active) override {
    if (!active) rtsDrops.fetch_add(1);
    rts.store(active);
  }
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return true; }

  int far = -1;
  std::atomic<bool> rts{true};
  std::atomic<int> rtsDrops{0};

 private:
  int near_ = -1;
};

struct Keldra {
  FloodLine line;
  pc98::Machine machine{pc98::MachineSettings{}, {&line, nullptr, nullptr}};
  driver::Driver drv{machine};
  driver::SocketCarrier carrier{machine, drv.usart};
  driver::CpuLoop loop{machine, carrier, nullptr};
  std::thread cpu;
  int done[2] = {-1, -1};

  Keldra() {
    drv.usart.InstallService(drv.service.Entry());
    drv.usart.SetUpPort(0, driver::kRateTableA[4]);
    if (!carrier.Open() || ::pipe2(done, O_CLOEXEC) != 0) std::abort();
    cpu = std::thread([this] { loop.Run(done[0]); });
  }
  ~Keldra() {
    (void)!::write(done[1], "x", 1);
    cpu.join();
    ::close(done[0]);
    ::close(done[1]);
  }
};

void BM_SocketRoundTrip(benchmark::State& state) {
  Keldra keldra;
  int14::UnixClient client(keldra.carrier.Path());
  client.Call(4, 0, 0);
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(client.Call(3, 0, 0));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}
BENCHMARK(BM_SocketRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_FloodWhileTheTerminalHolds(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0));
  std::size_t lost = 0;
  int drops = 0;
  for (auto _ : state) {
    Keldra keldra;
    int14::UnixClient client(keldra.carrier.Path());
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      std::size_t sent = 0;
      std::uint8_t chunk[16];
      while (sent < total && !stop.load()) {
        if (!keldra.line.rts.load()) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          continue;
        }
        const std::size_t n = std::min(sizeof chunk, total - sent);
        for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<std::uint8_t>((sent + i) % 251);
        const ssize_t w = ::send(keldra.line.far, chunk, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0) {
          sent += static_cast<std::size_t>(w);
        } else {
          pollfd p{keldra.line.far, POLLOUT, 0};
          ::poll(&p, 1, 10);
        }
      }
    });
    // The terminal sits in command mode: no calls for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t received = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (received < total && Clock::now() < deadline) {
      if ((client.Call(3, 0, 0) & 0x0100) == 0) {
        client.WaitInput(-1, 100);
        continue;
      }
      const auto byte = static_cast<std::uint8_t>(client.Call(2, 0, 0));
      if (byte != received % 251) ++lost;
      ++received;
    }
    stop.store(true);
    sender.join();
    lost += total - received;
    drops = keldra.line.rtsDrops.load();
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["lost_or_out_of_order"] = static_cast<double>(lost);
  state.counters["rts_holds"] = drops;
  if (lost != 0) state.SkipWithError("bytes were lost");
}
BENCHMARK(BM_FloodWhileTheTerminalHolds)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
