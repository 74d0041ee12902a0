// How a character received from the TNC appears on the screen, wherever the
// terminal shows the line: CR is a line end (a TNC-2 ends its lines with CR
// alone unless AUTOLF is on), and a Ctrl-Z shows as another code so that a
// capture read back as DOS text does not end there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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
  // The same over a run, in place; the run's new length.
  std::size_t DropFrom(std::uint8_t* bytes, std::size_t n) {
    if (!on) return n;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!Drop(bytes[i])) bytes[kept++] = bytes[i];
    }
    return kept;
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

// A run of received bytes, already turned: the text between line ends goes
// to the display path whole.
inline void ShowReceived(crtx::Console& console, const std::uint8_t* bytes, std::size_t n) {
  const char* at = reinterpret_cast<const char*>(bytes);
  const char* const end = at + n;
  while (at < end) {
    const auto* cr = static_cast<const char*>(std::memchr(at, kReceivedCr, static_cast<std::size_t>(end - at)));
    const char* const lineEnd = cr == nullptr ? end : cr;
    console.Show(std::string_view(at, static_cast<std::size_t>(lineEnd - at)));
    if (cr == nullptr) break;
    console.ShowLineEnd();
    at = cr + 1;
  }
}

// Turns every received Ctrl-Z of a run in place (they are rare: found, not
// looked at byte by byte).
inline void TurnReceived(std::uint8_t* bytes, std::size_t n) {
  std::uint8_t* const end = bytes + n;
  for (auto* z = static_cast<std::uint8_t*>(std::memchr(bytes, kCtrlZ, n)); z != nullptr;
       z = static_cast<std::uint8_t*>(std::memchr(z, kCtrlZ, static_cast<std::size_t>(end - z)))) {
    *z++ = kCtrlZShownAs;
  }
}

}  // namespace terminal
