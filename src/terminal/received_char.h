// How a character received from the TNC appears on the screen, wherever the
// terminal shows the line: CR is a line end (a TNC-2 ends its lines with CR
// alone unless AUTOLF is on), and a Ctrl-Z shows as another code so that a
// capture read back as DOS text does not end there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/crtx/console.h"

namespace terminal {

inline constexpr std::uint8_t kReceivedCr = 13;
inline constexpr std::uint8_t kCtrlZ = 26;
inline constexpr std::uint8_t kCtrlZShownAs = 20;

inline std::uint8_t ReceivedAs(std::uint8_t c) { return c == kCtrlZ ? kCtrlZShownAs : c; }

// Through the console's display path for bytes from outside.
inline void ShowReceived(crtx::Console& console, std::uint8_t c) {
  if (c == kReceivedCr) {
    console.ShowLineEnd();
  } else {
    console.Show(ReceivedAs(c));
  }
}

// A run of received bytes, already turned: the text between line ends goes
// to the display path whole.
inline void ShowReceived(crtx::Console& console, const std::uint8_t* bytes, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != kReceivedCr) continue;
    console.Show(std::string_view(reinterpret_cast<const char*>(bytes) + start, i - start));
    console.ShowLineEnd();
    start = i + 1;
  }
  console.Show(std::string_view(reinterpret_cast<const char*>(bytes) + start, n - start));
}

}  // namespace terminal
