#include "platform/int14/radio_convert.h"

#include <algorithm>
#include <charconv>

#include "ax25/kiss.h"

namespace int14 {

bool ToAddress(const tnc::CallText& call, ax25::Address& out) {
  return ax25::ParseAddress(call.View(), out);
}

bool ToPath(const tnc::DigipeaterPath& calls, ax25::Path& out) {
  out.count = 0;
  for (std::size_t i = 0; i < calls.count && i < ax25::kMaxDigis; ++i) {
    if (!ToAddress(calls.calls[i], out.digis[i].address)) return false;
    out.digis[i].repeated = false;
    ++out.count;
  }
  return true;
}

bool RequestTarget(const tnc::RadioRequest& r, ax25::Address& to, ax25::Path& via) {
  return ToAddress(r.call, to) && ToPath(r.path, via);
}

ax25::Address DefaultCall() {
  ax25::Address a;
  ToAddress(tnc::CallText{tnc::kNoCall}, a);
  return a;
}

tnc::CallText ToCall(const ax25::Address& a) { return ax25::FormatAddress(a); }

void ToHeard(const ax25::Frame& f, tnc::HeardFrame& out) {
  out.from = ToCall(f.source);
  out.to = ToCall(f.destination);
  out.path.count = f.path.count;
  for (std::size_t i = 0; i < f.path.count; ++i) {
    out.path.calls[i] = ToCall(f.path.digis[i].address);
    out.path.repeated[i] = f.path.digis[i].repeated;
  }
  out.control.Assign(ax25::FrameTypeName(f.type));
  const std::size_t n = ax25::CarriesInfo(f.type) ? std::min(f.infoLength, tnc::kMaxInfoBytes) : 0;
  std::copy_n(f.info.data(), n, out.info.bytes.data());
  out.info.length = static_cast<std::uint16_t>(n);
}

bool SplitRadioPort(std::string_view& text, std::uint8_t& port) {
  port = 0;
  const std::size_t hash = text.rfind('#');
  if (hash == std::string_view::npos) return true;
  const std::string_view digits = text.substr(hash + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      value > ax25::kMaxKissPort) {
    return false;
  }
  port = static_cast<std::uint8_t>(value);
  text = text.substr(0, hash);
  return true;
}

}  // namespace int14
