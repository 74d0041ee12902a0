// The terminal program on fakes: a scripted console and TNC on one fake
// clock, the ExitRoutine in test mode, and helpers for temporary directories.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/break_flag.h"
#include "platform/dos/testing/fake_clock.h"
#include "platform/int14/testing/fake_serial_peer.h"
#include "terminal/startup.h"

namespace terminal::tests {

// A test whose code never gets the input it waits for fails here instead of
// running on fake time for ever.
struct FakeTimeLimit {};
inline constexpr std::uint64_t kFakeTimeLimitMs = 3600 * 1000;

struct ProgramFakes {
  ProgramFakes() {
    exits.SetTestMode(true);
    breakFlag.Set(true);
    // The idle wait ends for a key as for a received byte.
    peer.SetOtherInput([this] { return device.NextKeyAtMs(); });
  }

  std::string Screen() {
    console.Flush();
    return device.Output();
  }

  dos::FakeClock clock;
  crtx::FakeConsoleDevice device{clock};
  crtx::ExitRoutine exits;
  crtx::Console console{device, clock, exits};
  int14::FakeSerialPeer peer{[this] { return clock.MonotonicMs(); },
                             [this](std::uint64_t ms) {
                               clock.Advance(ms);
                               if (clock.MonotonicMs() > kFakeTimeLimitMs) throw FakeTimeLimit{};
                             }};
  dos::BreakFlag breakFlag;
  Platform platform{console, exits, peer, clock, breakFlag};
};

// A fresh directory that is the current directory while the object lives.
class TempCwd {
 public:
  TempCwd() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexal-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempCwd() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& Path() const { return path_; }

  void WriteFile(const std::string& name, std::string_view content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace terminal::tests
