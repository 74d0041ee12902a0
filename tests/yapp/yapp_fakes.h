// The YAPP modules on fakes: a scripted console and serial peer on one fake
// clock, so two-minute time-outs run in milliseconds, and a small screen
// model to read the transfer window back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileselect/screen_grid.h"
#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"
#include "platform/int14/testing/fake_serial_peer.h"
#include "serial/serial_port.h"
#include "yapp/clock_waits.h"
#include "yapp/yapp_packets.h"

namespace yapp_test {

// Code that waits for input it never gets fails here instead of running on
// fake time for ever.
struct FakeTimeLimit {};
inline constexpr std::uint64_t kFakeTimeLimitMs = 24 * 3600 * 1000ULL;
inline constexpr int kIdleMs = 500;

struct YappFakes {
  YappFakes() { exits.SetTestMode(true); }

  // The idle wait of the program, on the fake peer: time moves to the next
  // scheduled byte or by one idle slice.
  void Idle() { peer.WaitInput(-1, kIdleMs); }

  std::string Screen() {
    console.Flush();
    return device.Output();
  }
  fileselect_test::ScreenGrid Grid() {
    fileselect_test::ScreenGrid grid;
    grid.Feed(Screen());
    return grid;
  }
  std::uint64_t Now() { return clock.MonotonicMs(); }

  dos::FakeClock clock;
  crtx::FakeConsoleDevice device{clock};
  crtx::ExitRoutine exits;
  crtx::Console console{device, clock, exits};
  int14::FakeSerialPeer peer{[this] { return clock.MonotonicMs(); },
                             [this](std::uint64_t ms) {
                               clock.Advance(ms);
                               if (clock.MonotonicMs() > kFakeTimeLimitMs) throw FakeTimeLimit{};
                             }};
  serial::SerialPort serial{peer};
  yapp::ClockWaits waits{clock};
};

}  // namespace yapp_test
