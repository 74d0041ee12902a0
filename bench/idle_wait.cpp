// A process that does what an idle terminal does with its serial service:
// status, then the idle wait, over and over, with nothing arriving. It
// prints the CPU time it used.
//
//   idle_wait [SECONDS [WAIT_MS]]   (default 10 s, waits of 50 ms)
//   idle_wait --hold SECONDS        opens a pty pair, prints the line's name,
//                                   and keeps it for other programs to idle on
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/int14/resident_service.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--hold") == 0) {
    std::printf("%s\n", name);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  const int seconds = argc >= 2 ? std::atoi(argv[1]) : 10;
  const int waitMs = argc >= 3 ? std::atoi(argv[2]) : 50;

  int14::ResidentService service(int14::ParseComLines(name));
  if (service.Call(int14::kFnProbe, 0, 0) != int14::kProbeAnswer) {
    std::fprintf(stderr, "idle_wait: %s not served\n", name);
    return 1;
  }
  int keys[2];  // a keyboard that is never typed on
  if (pipe(keys) != 0) return 1;

  using Clock = std::chrono::steady_clock;
  const double cpuStart = CpuSeconds();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  long waits = 0;
  while (Clock::now() < end) {
    if (service.Call(int14::kFnStatus, 0, 0) & int14::kStatusReceiveWaiting) service.Call(int14::kFnRead, 0, 0);
    service.WaitInput(keys[0], waitMs);
    ++waits;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuStart;
  std::printf("idle_wait: %.2f s wall, %.2f ms CPU = %.4f%% of a core, %ld waits of %d ms\n",
              wall, cpu * 1e3, 100.0 * cpu / wall, waits, waitMs);
  return 0;
}
