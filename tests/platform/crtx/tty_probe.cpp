// A small program on the real console kit, for the tty restore tests: it puts
// its tty in raw mode, says "ready", and then does what its argument asks.
//   exit N     read a key, then end through ExitRoutine::Exit(N)
//   wait       read keys forever (break check on)
//   nobreak    read keys forever with the break check off
//   crash      read a key, then fault
//   alarm      wait for keys while a one-second timer runs out (a SIGALRM the
//              kernel sends)
//   release    hand the tty back ("released"), take it again after a line
//              ("acquired"), then as "exit 0"
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/crtx/console.h"
#include "platform/crtx/tty_device.h"

namespace {

class SteadyClock final : public dos::Clock {
 public:
  std::uint32_t SecondsSinceMidnight() override { return 0; }
  std::uint32_t MsIntoSecond() override { return 0; }
  std::uint64_t MonotonicMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void Sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  crtx::ExitRoutine exitRoutine;
  exitRoutine.InstallSignalHandlers();
  crtx::TtyDevice tty(exitRoutine);
  SteadyClock clock;
  crtx::Console console(tty, clock, exitRoutine);
  if (std::strcmp(mode, "nobreak") == 0) console.SetBreakCheck(false);

  console.WriteLine("ready");
  console.Flush();
  if (std::strcmp(mode, "exit") == 0 && argc > 2) {
    console.KeyRead();
    exitRoutine.Exit(std::atoi(argv[2]));
  }
  if (std::strcmp(mode, "alarm") == 0) ::alarm(1);
  if (std::strcmp(mode, "crash") == 0) {
    console.KeyRead();
    // A store to an unmapped page: a real SIGSEGV. The address comes from
    // the command line so the optimiser cannot see it is a bad one.
    volatile int* nowhere = reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
    *nowhere = 1;
    return 4;
  }
  if (std::strcmp(mode, "release") == 0) {
    console.Release();
    std::printf("released\n");
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 3;
    console.Acquire();
    console.WriteLine("acquired");
    console.KeyRead();
    exitRoutine.Exit(0);
  }
  for (;;) {
    std::uint8_t key = console.KeyRead();
    console.Write("key ");
    console.Put(static_cast<std::uint8_t>('0' + key % 10));
    console.LineEnd();
  }
}
