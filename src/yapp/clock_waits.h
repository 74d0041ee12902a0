// The seconds clock and the waits built on it: whole seconds of the DOS time
// of day, one Deadline for polling loops, and the plain pause WaitSeconds.
//
// The time of day starts again at 0 every midnight. A deadline is kept on an
// unwrapped count (the day's seconds plus 86400 for every midnight seen), so
// a wait started at 23:59:50 for 20 seconds lasts its full 20 seconds. The
// time of day going back by more than half a day is a midnight; a smaller
// step back (the clock was set back) just holds the count where it was.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/dos/clock.h"

namespace yapp {

class ClockWaits {
 public:
  // Called between the short sleeps of a wait (e.g. to act on SIGTERM, to
  // show what was drawn), and once before the first sleep of WaitSeconds. It
  // must not read keys or the serial port: a wait reads neither.
  using PollHook = std::function<void()>;

  // The short sleep of SleepSlice. A wait of seconds sleeps from one change
  // of the seconds count to the next (so a clock that is set meanwhile is
  // seen within a second); a signal cuts a sleep short.
  static constexpr std::uint32_t kSliceMs = 20;
  static constexpr std::uint32_t kSecondMs = 1000;

  explicit ClockWaits(dos::Clock& clock);

  void SetPollHook(PollHook hook) { pollHook_ = std::move(hook); }

  // Whole seconds since midnight, 0..86399.
  std::uint32_t SecondsClock();
  // The monotonic milliseconds, for rates and for drawing no more often
  // than needed; waits never count them.
  std::uint64_t MonotonicMs() { return clock_.MonotonicMs(); }
  // The one deadline: n seconds after the current second began counting.
  void DeadlineStart(std::uint8_t n);
  // True once the seconds count has moved on n times since DeadlineStart.
  bool DeadlineReached();
  // How long until DeadlineReached turns true, in ms (0 once it has): the
  // time-out of an idle wait that must wake for the deadline and not before.
  int MsUntilDeadline();
  // Returns after n seconds (0: at once); reads no key and no port.
  void WaitSeconds(std::uint8_t n);

  // One short sleep and the poll hook, for polling loops that have no idle
  // wait of their own (and so move a fake clock in tests).
  void SleepSlice();

 private:
  // The day's seconds plus 86400 for every midnight seen since the start.
  std::uint64_t UnwrappedSeconds();
  void Sleep(std::uint32_t ms);  // then the poll hook

  dos::Clock& clock_;
  PollHook pollHook_;
  bool seen_ = false;
  std::uint32_t lastSeconds_ = 0;
  std::uint64_t dayBase_ = 0;
  std::uint64_t Deadline = 0;
};

}  // namespace yapp
