// Any bytes from the host, with breaks, RTS changes and time between them,
// into the whole simulator: it never crashes, never stops taking input for
// good, and every step ends.
//
// Input: the first byte picks a start (plain, connected in transparent mode,
// KISS mode); after it, 0xFE introduces an action (the next byte: low two
// bits 0 wait that many times 10 ms, 1 break, 2 RTS flipped, 3 a literal
// 0xFE); every other byte is host data.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tnc/event_log.h"
#include "tncsim/simulator.h"

namespace {

constexpr std::uint8_t kAction = 0xFE;

const std::string& Directory() {
  static const std::string path = [] {
    static char pattern[] = "/tmp/fuzz_tncsim_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    // Files the station received go with the directory when the run ends.
    std::atexit([] { std::filesystem::remove_all(pattern); });
    return std::string(pattern);
  }();
  return path;
}

struct Run {
  tnc::EventLog log;
  std::unique_ptr<tncsim::Simulator> sim;
  tnc::Micros now = 0;
  bool rts = true;

  Run() {
    tncsim::SimConfig config;
    config.link.rateBitsPerSecond = 0;
    config.station.dir = Directory();
    sim = std::make_unique<tncsim::Simulator>(config, log);
    sim->Start(now);
  }
  void Drain() {
    std::uint8_t out[4096];
    while (sim->TakeForHost(out, sizeof out) > 0) {
    }
  }
  void Advance(tnc::Micros us) {
    now += us;
    sim->Step(now);
    Drain();
  }
  void Host(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    for (int tries = 0; done < n; ++tries) {
      done += sim->FromHost(data + done, n - done, now);
      Drain();
      if (done < n) {
        // Only time (the link) can make room now; it must, and soon.
        if (tries > 1000) std::abort();
        const tnc::Micros next = sim->NextEvent();
        Advance(next == tnc::kNever || next <= now ? 1000 : next - now);
      }
    }
  }
  void Host(const char* text) {
    Host(reinterpret_cast<const std::uint8_t*>(text), std::char_traits<char>::length(text));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Run run;
  switch (data[0] % 3) {
    case 1:
      run.Host("C REMOTE\r");
      run.Advance(1000);
      run.Host("\003TRANS\r");
      break;
    case 2:
      run.Host("KISS ON\rRESTART\r");
      break;
    default:
      break;
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] != kAction || i + 1 == size) {
      run.Host(&data[i], 1);
      continue;
    }
    const std::uint8_t action = data[++i];
    switch (action & 3) {
      case 0: run.Advance((action >> 2) * 10 * tnc::kMicrosPerMs); break;
      case 1: run.sim->Break(run.now); break;
      case 2:
        run.rts = !run.rts;
        run.sim->SetRts(run.rts, run.now);
        break;
      case 3: run.Host(&kAction, 1); break;
    }
    run.Drain();
  }
  run.sim->SetRts(true, run.now);
  run.Advance(200 * tnc::kMicrosPerSecond);
  return 0;
}
