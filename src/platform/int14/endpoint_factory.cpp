#include <string>
#include <string_view>

#include "platform/int14/com_lines.h"
#include "platform/int14/endpoint.h"

namespace int14 {

namespace {

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kRfc2217Prefix = "rfc2217:";
constexpr std::string_view kSimForm = "sim";
constexpr std::string_view kSimPrefix = "sim:";
constexpr std::string_view kHostPortForm = "not HOST:PORT with a port from 1 to 65535";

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

std::unique_ptr<Endpoint> MakeEndpoint(std::string_view spec, std::string& reason) {
  reason.clear();
  std::unique_ptr<Endpoint> endpoint;
  if (spec.starts_with(kTcpPrefix)) {
    endpoint = MakeTcpEndpoint(spec.substr(kTcpPrefix.size()));
    if (!endpoint) reason = kHostPortForm;
  } else if (spec.starts_with(kRfc2217Prefix)) {
    const std::string_view rest = spec.substr(kRfc2217Prefix.size());
    const std::size_t suffix = rest.find_first_of("@+");
    LineSettings line;
    if (suffix != std::string_view::npos && !ParseLineSuffix(rest.substr(suffix), line, reason)) {
      return nullptr;
    }
    endpoint = MakeRfc2217Endpoint(rest.substr(0, suffix), line);
    if (!endpoint) reason = kHostPortForm;
  } else if (spec == kSimForm) {
    endpoint = MakeSimEndpoint("");
  } else if (spec.starts_with(kSimPrefix)) {
    endpoint = MakeSimEndpoint(spec.substr(kSimPrefix.size()));
  } else {
    DeviceSpec device;
    if (!ParseDeviceSpec(spec, device, reason)) return nullptr;
    endpoint = MakeDeviceEndpoint(device.path, device.line);
    if (!endpoint) reason = "the rate " + std::to_string(device.line.rate) + " is not one a serial line takes";
  }
  if (!endpoint && reason.empty()) reason = "this build does not serve the form";
  return endpoint;
}

std::unique_ptr<Endpoint> MakeEndpoint(std::string_view spec) {
  std::string reason;
  return MakeEndpoint(spec, reason);
}

}  // namespace int14
