// The radio bench for tests: two direwolf instances wired audio to audio
// (tools/radio-rig), the simulator's station on instance B's AGW port,
// and small loops that drive our KISS station or an AGW client over a TCP
// port of instance A in real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "ax25/agw_client.h"
#include "ax25/kiss_station.h"

namespace radio {

// The bench's ports, or why there is no bench.
struct Bench {
  bool up = false;
  std::string why;
  std::uint16_t aKiss = 0, aAgw = 0, bKiss = 0, bAgw = 0;
  std::string dir;
};

// Starts the bench at the modem rate and the station (call REMOTE, files in
// stationDir) on B's AGW port; waits until the station has registered. With
// a loss (percent), the relay drops that share of transmissions whole,
// drawn from seed.
Bench StartBench(int modem, const std::string& stationDir, int lossPercent = 0, int seed = 1);
void StopBench(const Bench& bench);

ax25::Micros Now();

// A TCP connection to 127.0.0.1:port, or -1.
int ConnectLocal(std::uint16_t port);

// With RADIO_TRACE set, what each modem hears on the air (from its KISS
// port), stamped, on stderr: A hears the station's frames, B ours. For a
// program that does not drive the KISS line itself (the terminal).
class AirTrace {
 public:
  explicit AirTrace(const Bench& bench);
  ~AirTrace();
  AirTrace(const AirTrace&) = delete;
  AirTrace& operator=(const AirTrace&) = delete;

 private:
  void Run();

  int a_ = -1, b_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Moves bytes between the socket and the core (KissStation or AgwClient)
// for up to ms, or until done() says so; true when done() did.
template <typename Core, typename Done>
bool Drive(int fd, Core& core, int ms, Done done);

}  // namespace radio

#include "radio_bench_run.h"
