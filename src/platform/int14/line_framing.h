// How bytes are framed on a serial line, and the suffix that states it in a
// line-table entry: "@RATE" with an optional ",FRAMING" (data bits 5-8, parity
// N E O M S, stop bits 1 or 2: "7E1"), and "+rtscts" or "+xonxoff". The
// default is 9600 8N1 without flow control, as a TNC's host port is wired.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace int14 {

inline constexpr std::uint32_t kDefaultLineRate = 9600;

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };
enum class FlowControl : std::uint8_t { kNone, kRtsCts, kXonXoff };

struct LineFraming {
  std::uint8_t dataBits = 8;
  Parity parity = Parity::kNone;
  std::uint8_t stopBits = 1;
  bool operator==(const LineFraming&) const = default;
};

struct LineSettings {
  std::uint32_t rate = kDefaultLineRate;
  LineFraming framing;
  FlowControl flow = FlowControl::kNone;
};

// The suffix of an entry, from its first '@' or '+': each part at most once,
// the two in either order. False with a short reason (no endpoint named)
// when a part is empty, unknown, repeated or out of range.
bool ParseLineSuffix(std::string_view suffix, LineSettings& out, std::string& reason);

// "7E1" and the like.
std::string FramingText(const LineFraming& framing);

}  // namespace int14
