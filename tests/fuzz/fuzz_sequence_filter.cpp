// Received bytes through the escape filter into the scroll-back, then the
// review moved with keys: no ESC ever reaches the buffer, lines keep their
// limits, and the review's view stays inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"
#include "terminal/scroll_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static terminal::ScrollBack scrollBack;  // 40 KB: kept out of the stack
  scrollBack.Empty();
  scrollBack.ResetSequenceFilter();
  config::TerminalSettings settings;
  config::ApplyKeyDefaults(settings);
  settings.ScreenLineSize = data[0];
  std::size_t split = size / 2;
  bool passedEsc = false;
  for (std::size_t i = 1; i < split; ++i) {
    if (!scrollBack.SequenceFilter(data[i])) {
      if (data[i] == 27) passedEsc = true;
      scrollBack.ScrollBackAppend(data[i]);
    }
  }
  if (passedEsc) abort();
  if (scrollBack.LineCount() < 0 || scrollBack.LineCount() > terminal::kLastLineIndex) abort();
  for (int i = 0; i <= terminal::kLastLineIndex; ++i) {
    const terminal::ScrollBackLine& line = scrollBack.Line(i);
    for (std::size_t k = 0; k < line.Length(); ++k) {
      if (line[k] == 13 || line[k] == 27) abort();
    }
  }

  dos::FakeClock clock;
  crtx::FakeConsoleDevice device(clock);
  crtx::ExitRoutine exits;
  exits.SetTestMode(true);
  crtx::Console console(device, clock, exits);
  scrollBack.ReviewBegin(settings);
  for (std::size_t i = split; i < size; ++i) {
    // Mostly the four review keys, so the moves are exercised.
    std::uint8_t keys[4] = {settings.ScrollUpKey, settings.ScrollDownKey, settings.PageUpKey,
                            settings.PageDownKey};
    std::uint8_t key = data[i] < 200 ? keys[data[i] % 4] : data[i];
    scrollBack.ReviewKey(console, settings, key);
    int view = scrollBack.Review().ViewPos;
    if (scrollBack.LineCount() > terminal::ScreenLines(settings) &&
        (view < 0 || view > scrollBack.LineCount() + 1)) {
      abort();
    }
    if (device.Output().size() > (1u << 20)) device.ClearOutput();
  }
  console.Flush();
  return 0;
}
