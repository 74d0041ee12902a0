#include "ax25/address.h"

namespace ax25 {

namespace {

constexpr std::uint8_t kSsidShift = 1;
constexpr std::uint8_t kSsidMask = 0x1E;
constexpr std::uint8_t kReservedBits = 0x60;  // set in every address we send
constexpr std::uint8_t kTopBit = 0x80;        // C/R or has-been-repeated
constexpr std::uint8_t kEndMark = 0x01;

bool CallCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool ParseAddress(std::string_view text, Address& out) {
  const std::size_t dash = text.find('-');
  const std::string_view call = text.substr(0, dash);
  if (call.empty() || call.size() > kCallLength) return false;
  Address a;
  for (char c : call) {
    c = vexal::UpperAscii(c);
    if (!CallCharacter(c)) return false;
    a.call.Append(c);
  }
  if (dash != std::string_view::npos) {
    const std::string_view ssid = text.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2) return false;
    unsigned value = 0;
    for (char c : ssid) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > kMaxSsid) return false;
    a.ssid = static_cast<std::uint8_t>(value);
  }
  out = a;
  return true;
}

vexal::Text<9> FormatAddress(const Address& a) {
  vexal::Text<9> text(a.call);
  if (a.ssid != 0) {
    text.Append('-');
    if (a.ssid >= 10) text.Append('1');
    text.Append(static_cast<char>('0' + a.ssid % 10));
  }
  return text;
}

void EncodeAddress(const Address& a, bool bit7, bool last, std::uint8_t* out) {
  for (std::size_t i = 0; i < kCallLength; ++i) {
    const std::uint8_t c = i < a.call.Length() ? a.call[i] : ' ';
    out[i] = static_cast<std::uint8_t>(c << 1);
  }
  out[kCallLength] = static_cast<std::uint8_t>(kReservedBits | ((a.ssid & kMaxSsid) << kSsidShift) |
                                               (bit7 ? kTopBit : 0) | (last ? kEndMark : 0));
}

bool DecodeAddress(const std::uint8_t* in, Address& out, bool& bit7, bool& last) {
  Address a;
  bool padding = false;
  for (std::size_t i = 0; i < kCallLength; ++i) {
    if (in[i] & kEndMark) return false;  // the end mark belongs to the SSID byte only
    const char c = static_cast<char>(in[i] >> 1);
    if (c == ' ') {
      padding = true;
      continue;
    }
    if (padding || !CallCharacter(c)) return false;  // a blank inside the call
    a.call.Append(c);
  }
  if (a.call.Length() == 0) return false;
  const std::uint8_t s = in[kCallLength];
  a.ssid = static_cast<std::uint8_t>((s & kSsidMask) >> kSsidShift);
  bit7 = (s & kTopBit) != 0;
  last = (s & kEndMark) != 0;
  out = a;
  return true;
}

}  // namespace ax25
