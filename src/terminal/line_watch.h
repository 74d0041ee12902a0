// What the terminal says about its line: one notice when the line is lost
// (naming the port, its endpoint and the reason), one when it is back, and
// one when keys are typed while it is down. Notices go to the screen only,
// never to the capture or the scroll-back. When the serial service itself
// has ended (the driver is gone), the program says so and ends with code 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/int14/int14.h"

namespace terminal {

inline constexpr std::string_view kLineLostNotice = "*** Line lost on port ";
inline constexpr std::string_view kLineBackNotice = "*** Line back on port ";
inline constexpr std::string_view kKeysNotSentNotice =
    "*** The line is down: typed keys are not sent until it is back.";
inline constexpr std::string_view kServiceGoneNotice =
    "*** The serial service has ended (its driver is gone): vexal ends.";
inline constexpr int kServiceGoneExitCode = 1;

class LineWatch {
 public:
  // activePort is read at every call.
  LineWatch(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exits,
            const std::uint8_t& activePort);

  // Looks at the line and says what changed since the last look; true while
  // it is up.
  bool Check();
  bool Up() const { return !down_; }
  // A typed key the line cannot take now: said once for each loss.
  void KeyNotSent();

 private:
  void Notice(std::string_view what, const int14::LineState& state, bool withReason);

  crtx::Console& console_;
  int14::Int14& service_;
  crtx::ExitRoutine& exits_;
  const std::uint8_t& activePort_;
  bool down_ = false;
  bool keysSaid_ = false;
  std::uint32_t losses_ = 0;
};

}  // namespace terminal
