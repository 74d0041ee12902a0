// Received bytes per second through the terminal loop's receive path: the
// serial calls, the escape filter, the scroll-back and the screen buffer,
// with and without a running capture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/crtx/console.h"
#include "platform/crtx/console_device.h"
#include "platform/crtx/exit_routine.h"
#include "platform/dos/break_flag.h"
#include "platform/dos/testing/fake_clock.h"
#include "platform/int14/testing/fake_serial_peer.h"
#include "terminal/startup.h"

namespace {

// A screen that takes every byte and keeps none.
class NullConsoleDevice final : public crtx::ConsoleDevice {
 public:
  void Write(const std::uint8_t*, std::size_t n) override { written += n; }
  std::size_t Read(std::uint8_t*, std::size_t, int) override { return 0; }
  int InputFd() const override { return -1; }
  void Release() override {}
  void Acquire() override {}
  bool WindowSize(int&, int&) const override { return false; }
  std::size_t written = 0;
};

// Text as a TNC sends it: lines with CR LF, now and then a colour sequence.
std::string ReceivedText(std::size_t size) {
  const std::string line = "\x1b[32mN0CALL-1>\x1b[0m APRS,WIDE1-1: packet radio line of text\r\n";
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

void ReceivePending(benchmark::State& state) {
  const bool capture = state.range(0) != 0;
  dos::FakeClock clock;
  NullConsoleDevice device;
  crtx::ExitRoutine exits;
  exits.SetTestMode(true);
  crtx::Console console(device, clock, exits);
  int14::FakeSerialPeer peer;
  dos::BreakFlag breakFlag;
  terminal::Platform platform{console, exits, peer, clock, breakFlag};
  auto app = std::make_unique<terminal::Vexal>(platform);
  config::ApplyKeyDefaults(app->settings);

  char path[] = "/tmp/vexal-receive-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  if (capture) {
    app->capture.Stream.Create(path);
    app->capture.Open = true;
  }

  const std::string chunk = ReceivedText(64 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    peer.Feed(0, chunk);
    state.ResumeTiming();
    app->loop.ReceivePending();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
  terminal::CaptureClose(app->capture);
  std::remove(path);
}
BENCHMARK(ReceivePending)->Arg(0)->Arg(1)->ArgName("capture");

}  // namespace

BENCHMARK_MAIN();
