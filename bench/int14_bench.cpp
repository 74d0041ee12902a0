// The resident service on a pty line: the delay from a byte written by the
// far side to status (function 3) seeing it, while spinning on status and
// while sleeping in WaitInput; and the cost of status and read on bytes
// already buffered.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/int14/resident_service.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PtyService {
  int master = -1;
  int slave = -1;
  std::unique_ptr<int14::ResidentService> service;

  PtyService() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    service = std::make_unique<int14::ResidentService>(int14::ParseComLines(name));
    service->Call(int14::kFnProbe, 0, 0);
  }
  ~PtyService() {
    service.reset();
    close(master);
    close(slave);
  }
  bool Ready() { return (service->Call(int14::kFnStatus, 0, 0) & int14::kStatusReceiveWaiting) != 0; }
};

void ReportLatency(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

// The far side writes a byte; the service is polled with status until it shows.
void BM_ByteToStatusSpinning(benchmark::State& state) {
  PtyService line;
  std::vector<double> us;
  us.reserve(100000);
  const std::uint8_t byte = 'a';
  for (auto _ : state) {
    const auto start = Clock::now();
    if (write(line.master, &byte, 1) != 1) state.SkipWithError("write");
    while (!line.Ready()) {
    }
    const auto seen = Clock::now();
    line.service->Call(int14::kFnRead, 0, 0);
    const double took = std::chrono::duration<double, std::micro>(seen - start).count();
    us.push_back(took);
    state.SetIterationTime(took / 1e6);
  }
  ReportLatency(state, us);
}
BENCHMARK(BM_ByteToStatusSpinning)->UseManualTime()->Iterations(20000);

// The terminal at rest: asleep in WaitInput when the byte arrives.
void BM_ByteToStatusFromIdle(benchmark::State& state) {
  PtyService line;
  std::atomic<int> turn{0};  // 1: write now; 2: written
  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> writtenAt{0};
  std::thread farSide([&] {
    const std::uint8_t byte = 'b';
    while (!stop) {
      if (turn.load() != 1) continue;
      // Let the service get into its wait first.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      writtenAt = Clock::now().time_since_epoch().count();
      if (write(line.master, &byte, 1) != 1) break;
      turn = 2;
    }
  });
  std::vector<double> us;
  us.reserve(10000);
  for (auto _ : state) {
    turn = 1;
    while (!line.Ready()) line.service->WaitInput(-1, 1000);
    const auto seen = Clock::now();
    while (turn.load() != 2) {
    }
    line.service->Call(int14::kFnRead, 0, 0);
    const double took = std::chrono::duration<double, std::micro>(
                            seen - Clock::time_point(Clock::duration(writtenAt.load())))
                            .count();
    us.push_back(took);
    state.SetIterationTime(took / 1e6);
  }
  stop = true;
  farSide.join();
  ReportLatency(state, us);
}
BENCHMARK(BM_ByteToStatusFromIdle)->UseManualTime()->Iterations(3000);

// A line that always has a full block to hand out, so that what is measured
// is the service answering from its buffer.
struct EndlessLine final : int14::Endpoint {
  bool Open() override { return true; }
  void Close() override {}
  int Fd() const override { return -1; }
  long Read(std::uint8_t* data, std::size_t capacity) override {
    std::memset(data, 'c', capacity);
    return static_cast<long>(capacity);
  }
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return true; }
};

// Status and read of one received byte (a block read from the line every
// kReceiveRingSize bytes).
void BM_StatusAndReadBuffered(benchmark::State& state) {
  std::vector<std::unique_ptr<int14::Endpoint>> lines;
  lines.push_back(std::make_unique<EndlessLine>());
  int14::ResidentService service(std::move(lines));
  service.Call(int14::kFnProbe, 0, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.Call(int14::kFnStatus, 0, 0));
    benchmark::DoNotOptimize(service.Call(int14::kFnRead, 0, 0));
  }
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_StatusAndReadBuffered);

}  // namespace

BENCHMARK_MAIN();
