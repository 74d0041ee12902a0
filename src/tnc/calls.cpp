#include "tnc/calls.h"

namespace tnc {

namespace {

constexpr std::size_t kMaxBaseLength = 6;
constexpr std::uint32_t kMaxSsid = 15;

bool IsSeparator(char c) { return c == ' ' || c == ','; }

// The next word, separated by blanks or commas.
std::string_view NextItem(std::string_view& rest) {
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  const std::string_view item = rest.substr(0, end);
  rest.remove_prefix(end);
  return item;
}

}  // namespace

bool ValidCall(std::string_view call) {
  const std::size_t dash = call.find('-');
  const std::string_view base = call.substr(0, dash);
  if (base.empty() || base.size() > kMaxBaseLength) return false;
  for (char c : base) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  if (dash == std::string_view::npos) return true;
  const std::string_view ssid = call.substr(dash + 1);
  if (ssid.empty() || ssid.size() > 2) return false;
  std::uint32_t v = 0;
  for (char c : ssid) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v <= kMaxSsid;
}

bool ParseCallAndPath(std::string_view text, CallText& call, DigipeaterPath& path) {
  const std::string_view first = NextItem(text);
  if (!ValidCall(first)) return false;
  DigipeaterPath digis;
  const std::string_view via = NextItem(text);
  if (!via.empty()) {
    if (via != "V" && via != "VIA") return false;
    for (std::string_view digi = NextItem(text); !digi.empty(); digi = NextItem(text)) {
      if (digis.count == kMaxDigipeaters || !ValidCall(digi)) return false;
      digis.calls[digis.count++].Assign(digi);
    }
    if (digis.count == 0) return false;
  }
  call.Assign(first);
  path = digis;
  return true;
}

vexal::Text<96> CallAndPathText(const CallText& call, const DigipeaterPath& path) {
  vexal::Text<96> out{call.View()};
  for (std::uint8_t i = 0; i < path.count; ++i) {
    out.Append(i == 0 ? std::string_view(" VIA ") : std::string_view(","));
    out.Append(path.calls[i]);
  }
  return out;
}

}  // namespace tnc
