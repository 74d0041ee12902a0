// Random bytes through the display filter: nothing outside the set it passes
// ever comes out (text, BEL BS HT LF CR, and whole sequences of the kinds an
// ANSI console acted on), and what it holds stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/crtx/display_filter.h"

namespace {

bool AllowedControl(std::uint8_t c) { return c == 7 || c == 8 || c == 9 || c == 10 || c == 13; }

bool NumberList(std::string_view s) {
  for (char c : s) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

bool AllowedSequence(std::span<const std::uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (s == "\x1b" "7" || s == "\x1b" "8" || s == "\x1b[?7h" || s == "\x1b[?7l") return true;
  if (s.size() < 3 || s.substr(0, 2) != "\x1b[") return false;
  const std::string_view params = s.substr(2, s.size() - 3);
  const char final = s.back();
  if (!NumberList(params)) return false;
  switch (final) {
    case 'A': case 'B': case 'C': case 'D':
      return params.find(';') == std::string_view::npos;
    case 'H': case 'f': case 'm':
      return true;
    case 'J': case 'K':
      return params.empty() || params == "0" || params == "1" || params == "2";
    case 's': case 'u':
      return params.empty();
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  crtx::DisplayFilter filter;
  const bool eightBit = (data[0] & 1) != 0;
  filter.SetEightBitControls(eightBit);
  for (std::size_t i = 1; i < size; ++i) {
    const crtx::DisplayFilter::Output out = filter.Feed(data[i]);
    if (filter.Held() > crtx::DisplayFilter::kMaxHeld) abort();
    if (out.bytes.empty()) continue;
    if (out.text) {
      const std::uint8_t c = out.bytes[0];
      if (out.bytes.size() != 1 || c < 0x20 || c == 0x7F) abort();
      if (eightBit && c >= 0x80 && c < 0xA0) abort();
    } else if (out.bytes.size() == 1) {
      if (!AllowedControl(out.bytes[0])) abort();
    } else if (!AllowedSequence(out.bytes)) {
      abort();
    }
  }
  return 0;
}
