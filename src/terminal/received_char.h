// How a character received from the TNC appears on the screen, wherever the
// terminal shows the line: CR is a line end (a TNC-2 ends its lines with CR
// alone unless AUTOLF is on), and a Ctrl-Z shows as another code so that a
// capture read back as DOS text does not end there.
#pragma once

#include <cstdint>

#include "platform/crtx/console.h"

namespace terminal {

inline constexpr std::uint8_t kReceivedCr = 13;
inline constexpr std::uint8_t kCtrlZ = 26;
inline constexpr std::uint8_t kCtrlZShownAs = 20;

inline std::uint8_t ReceivedAs(std::uint8_t c) { return c == kCtrlZ ? kCtrlZShownAs : c; }

inline constexpr std::uint8_t kReceivedLf = 10;

// CrLfOneLine: the LF of a received CR LF is dropped (from the screen, the
// scroll-back and the capture alike), so the pair is one line end. Off, as
// by default, every byte passes.
struct CrLfJoin {
  bool on = false;
  bool afterCr = false;
  // True when c is to be dropped.
  bool Drop(std::uint8_t c) {
    const bool drop = on && afterCr && c == kReceivedLf;
    afterCr = c == kReceivedCr;
    return drop;
  }
};

// Through the console's display path for bytes from outside.
inline void ShowReceived(crtx::Console& console, std::uint8_t c) {
  if (c == kReceivedCr) {
    console.ShowLineEnd();
  } else {
    console.Show(ReceivedAs(c));
  }
}

}  // namespace terminal
