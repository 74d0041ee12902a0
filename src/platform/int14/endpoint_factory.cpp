#include <string_view>

#include "platform/int14/com_lines.h"
#include "platform/int14/endpoint.h"

namespace int14 {

namespace {

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kRfc2217Prefix = "rfc2217:";
constexpr std::string_view kSimForm = "sim";
constexpr std::string_view kSimPrefix = "sim:";

}  // namespace

bool SplitHostPort(std::string_view text, HostPort& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || port.empty() || port.size() > 5) return false;
  std::uint32_t number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (number == 0 || number > 65535) return false;
  out.host = host;
  out.port = static_cast<std::uint16_t>(number);
  return true;
}

std::unique_ptr<Endpoint> MakeEndpoint(std::string_view spec) {
  if (spec.starts_with(kTcpPrefix)) return MakeTcpEndpoint(spec.substr(kTcpPrefix.size()));
  if (spec.starts_with(kRfc2217Prefix)) {
    return MakeRfc2217Endpoint(spec.substr(kRfc2217Prefix.size()));
  }
  if (spec == kSimForm) return MakeSimEndpoint("");
  if (spec.starts_with(kSimPrefix)) return MakeSimEndpoint(spec.substr(kSimPrefix.size()));
  DeviceSpec device;
  if (ParseDeviceSpec(spec, device)) {
    return MakeDeviceEndpoint(device.path, device.rate, device.rtsCts);
  }
  return nullptr;
}

}  // namespace int14
