#include "tnc/calls.h"

#include "ax25/address.h"

namespace tnc {

namespace {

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
  // The link's reading of an address, which also takes small letters; the
  // TNC's words are in capitals by now, so small letters are not a call.
  for (char c : call) {
    if (c != vexal::UpperAscii(c)) return false;
  }
  ax25::Address address;
  return ax25::ParseAddress(call, address);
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
