// The simulated TNC: how exactly the radio link keeps its rate, how fast the
// core moves bytes with the rate unlimited, and how fast the program itself
// sends a file by YAPP over the sim line.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/int14/endpoint.h"
#include "tnc/event_log.h"
#include "tncsim/radio_link.h"
#include "tncsim/simulator.h"
#include "tncsim/sim_radio.h"

namespace {

using tnc::kMicrosPerSecond;
using tnc::Micros;

std::string TempDir() {
  char pattern[] = "/tmp/tncsim_bench_XXXXXX";
  return mkdtemp(pattern) ? pattern : "/tmp";
}

struct Core {
  tnc::EventLog log;
  std::unique_ptr<tncsim::Simulator> sim;
  tnc::Micros now = 0;
  std::uint64_t toHost = 0;

  Core(std::uint32_t rate, const std::string& dir) {
    tncsim::SimConfig config;
    config.link.rateBitsPerSecond = rate;
    config.station.dir = dir;
    sim = std::make_unique<tncsim::Simulator>(config, log);
    sim->Start(now);
  }
  void Drain() {
    std::uint8_t out[4096];
    while (std::size_t n = sim->TakeForHost(out, sizeof out)) toHost += n;
  }
  void Host(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      done += sim->FromHost(reinterpret_cast<const std::uint8_t*>(s.data()) + done,
                            s.size() - done, now);
      Drain();
      if (done < s.size()) Next();
    }
  }
  void Connect() {
    Host("C REMOTE\r");
    while (sim->TheTnc().Link() != tnc::LinkState::kConnected) Next();
  }
  void Next() {
    const tnc::Micros next = sim->NextEvent();
    now = next == tnc::kNever || next <= now ? now + 1000 : next;
    sim->Step(now);
    Drain();
  }
};

// A simulated minute of transparent data at the link rate, the TNC fed as
// fast as it takes bytes; reports the rate of the arrivals against the rate set.
void BM_LinkRateAccuracy(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  double error = 0;
  for (auto _ : state) {
    tnc::EventLog log;
    tncsim::RadioLink link;
    link.SetTiming({rate, 0});
    tnc::Tnc tnc(&log);
    tncsim::SimRadio radio(tnc, link, log);
    tnc::Micros now = 0;
    tnc.PowerOn(now);
    for (char c : std::string("C REMOTE\r")) tnc.FromHost(static_cast<std::uint8_t>(c), now);
    radio.TakeRequests(now);
    tncsim::Frame ack;
    ack.kind = tncsim::FrameKind::kConnectAck;
    radio.FromLink(ack, now);
    for (char c : std::string("\003TRANS\r")) tnc.FromHost(static_cast<std::uint8_t>(c), now);
    // Counted from the end of the connect frame, when the channel is free.
    const tnc::Micros start = link.up.NextArrival();
    while (link.up.Arrived(~tnc::Micros{0})) link.up.PopFront();
    std::uint64_t arrived = 0;
    tnc::Micros last = start;
    while (last < start + 60 * tnc::kMicrosPerSecond) {
      for (int i = 0; i < 512 && tnc.FromHost('x', now); ++i) {
      }
      tnc.Tick(now);
      radio.TakeRequests(now);
      now = std::max(now + 1, link.up.NextArrival());
      while (const tncsim::Frame* f = link.up.Arrived(now)) {
        arrived += f->length;
        last = f->deliverAt;
        link.up.PopFront();
      }
      tnc.ToHost().Clear();
    }
    const double seen = static_cast<double>(arrived) * 8 * tnc::kMicrosPerSecond /
                        static_cast<double>(last - start);
    error = (seen - rate) / rate * 100;
  }
  state.counters["error_percent"] = error;
}
BENCHMARK(BM_LinkRateAccuracy)->Arg(1200)->Arg(9600)->Arg(115200)->Unit(benchmark::kMillisecond);

// Bytes per second through the core with the rate unlimited: host to station
// in transparent mode, and a file from the station to the host.
void BM_CoreUnlimitedUp(benchmark::State& state) {
  const std::string dir = TempDir();
  Core core(0, dir);
  core.Connect();
  core.Host("\003TRANS\r");
  const std::string block(4096, 'x');
  for (auto _ : state) core.Host(block);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CoreUnlimitedUp);

void BM_CoreUnlimitedDownload(benchmark::State& state) {
  const std::string dir = TempDir();
  const std::size_t size = 1 << 20;
  std::ofstream(dir + "/big.bin", std::ios::binary) << std::string(size, 'y');
  for (auto _ : state) {
    Core core(0, dir);
    core.Connect();
    core.Host("GET big.bin\r\003TRANS\r");
    core.now += 10 * tnc::kMicrosPerSecond;  // the SI is due
    core.sim->Step(core.now);
    core.Host("\x06\x01");
    core.Next();
    core.Host("\x06\x02");
    const std::uint64_t before = core.toHost;
    while (core.toHost - before < size) core.Next();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CoreUnlimitedDownload)->Unit(benchmark::kMillisecond);

// The program behind the sim line: a 1 MiB file by YAPP from the station,
// timed from the RF to the EF (the station's start delay is not counted).
void BM_ProgramDownloadOverSimLine(benchmark::State& state) {
  const std::string dir = TempDir();
  const std::size_t size = 1 << 20;
  std::ofstream(dir + "/big.bin", std::ios::binary) << std::string(size, 'z');
  setenv("VEXAL_TNCSIM", TNCSIM_PATH, 1);
  for (auto _ : state) {
    auto line = int14::MakeEndpoint("sim:--rate=0,--dir=" + dir);
    if (!line || !line->Open()) {
      state.SkipWithError("sim line does not open");
      break;
    }
    std::string got;
    std::uint64_t total = 0;
    auto readUntil = [&](const std::string& text) {
      while (got.find(text) == std::string::npos) {
        pollfd p{line->Fd(), POLLIN, 0};
        poll(&p, 1, 10000);
        std::uint8_t buffer[65536];
        const long n = line->Read(buffer, sizeof buffer);
        if (n < 0) return false;
        total += static_cast<std::uint64_t>(n);
        got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        if (got.size() > 4096) got.erase(0, got.size() - 4096);
      }
      got.clear();
      return true;
    };
    auto send = [&](const std::string& s) {
      line->Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    send("C REMOTE\r");
    readUntil("commands.\r");
    send("GET big.bin\r\003TRANS\r");
    readUntil(std::string("\x05\x01", 2));
    send("\x06\x01");
    readUntil("big.bin");
    const std::uint64_t start = total;
    const auto began = std::chrono::steady_clock::now();
    send("\x06\x02");
    readUntil(std::string("\x03\x01", 2));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (total - start < size) state.SkipWithError("short file");
    line->Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProgramDownloadOverSimLine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
