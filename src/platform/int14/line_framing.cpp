#include "platform/int14/line_framing.h"

#include "common/text.h"

namespace int14 {

namespace {

constexpr std::string_view kRtsCts = "rtscts";
constexpr std::string_view kXonXoff = "xonxoff";
constexpr std::uint32_t kMaxRate = 4000000;
constexpr char kFramingSeparator = ',';
constexpr std::size_t kFramingLength = 3;  // "8N1"

struct ParityLetter {
  char letter;
  Parity parity;
};
constexpr ParityLetter kParityLetters[] = {{'N', Parity::kNone},
                                           {'E', Parity::kEven},
                                           {'O', Parity::kOdd},
                                           {'M', Parity::kMark},
                                           {'S', Parity::kSpace}};

bool ParseRate(std::string_view text, std::uint32_t& rate, std::string& reason) {
  if (text.empty()) {
    reason = "no rate after @";
    return false;
  }
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      reason = "the rate \"" + std::string(text) + "\" is not a number";
      return false;
    }
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > kMaxRate) {
      reason = "the rate " + std::string(text) + " is above " + std::to_string(kMaxRate);
      return false;
    }
  }
  if (value == 0) {
    reason = "the rate is 0";
    return false;
  }
  rate = value;
  return true;
}

bool ParseFraming(std::string_view text, LineFraming& framing, std::string& reason) {
  reason = "the framing \"" + std::string(text) +
           "\" is not data bits 5-8, parity N/E/O/M/S and stop bits 1/2 (as 8N1 or 7E1)";
  if (text.size() != kFramingLength) return false;
  if (text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2')) return false;
  for (const ParityLetter& p : kParityLetters) {
    if (vexal::UpperAscii(text[1]) == p.letter) {
      framing.dataBits = static_cast<std::uint8_t>(text[0] - '0');
      framing.parity = p.parity;
      framing.stopBits = static_cast<std::uint8_t>(text[2] - '0');
      reason.clear();
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseLineSuffix(std::string_view suffix, LineSettings& out, std::string& reason) {
  LineSettings settings;
  bool haveRate = false;
  bool haveFlow = false;
  while (!suffix.empty()) {
    const char kind = suffix.front();
    suffix.remove_prefix(1);
    const std::size_t end = suffix.find_first_of("@+");
    const std::string_view value = suffix.substr(0, end);
    suffix = end == std::string_view::npos ? "" : suffix.substr(end);
    if (kind == '+') {
      if (haveFlow) {
        reason = "more than one flow control (+rtscts or +xonxoff)";
        return false;
      }
      if (value == kRtsCts) {
        settings.flow = FlowControl::kRtsCts;
      } else if (value == kXonXoff) {
        settings.flow = FlowControl::kXonXoff;
      } else {
        reason = "unknown flow control \"+" + std::string(value) + "\" (+rtscts or +xonxoff)";
        return false;
      }
      haveFlow = true;
      continue;
    }
    if (kind != '@') {
      reason = "the suffix does not begin with @ or +";
      return false;
    }
    if (haveRate) {
      reason = "more than one @RATE";
      return false;
    }
    haveRate = true;
    const std::size_t comma = value.find(kFramingSeparator);
    if (!ParseRate(value.substr(0, comma), settings.rate, reason)) return false;
    if (comma != std::string_view::npos &&
        !ParseFraming(value.substr(comma + 1), settings.framing, reason)) {
      return false;
    }
  }
  out = settings;
  return true;
}

std::string FramingText(const LineFraming& framing) {
  std::string text(1, static_cast<char>('0' + framing.dataBits));
  for (const ParityLetter& p : kParityLetters) {
    if (p.parity == framing.parity) text += p.letter;
  }
  text += static_cast<char>('0' + framing.stopBits);
  return text;
}

}  // namespace int14
