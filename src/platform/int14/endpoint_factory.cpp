#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/int14/com_lines.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/radio_convert.h"

namespace int14 {

namespace {

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kRfc2217Prefix = "rfc2217:";
constexpr std::string_view kSimForm = "sim";
constexpr std::string_view kSimPrefix = "sim:";
constexpr std::string_view kKissPrefix = "kiss:";
constexpr std::string_view kKissTcpPrefix = "kiss+tcp:";
constexpr std::string_view kAgwPrefix = "agw:";
constexpr std::string_view kAxudpPrefix = "axudp:";
constexpr std::string_view kTelnetPrefix = "telnet:";
constexpr std::string_view kAxudpForm =
    "not HOST:PORT[,LOCALPORT] with ports from 1 to 65535";
constexpr std::string_view kHostPortForm = "not HOST:PORT with a port from 1 to 65535";
constexpr std::string_view kRadioPortForm = "the radio port after # is not a number from 0 to 15";

// A port number, 1 to 65535, in decimal digits alone.
bool ParsePort(std::string_view text, std::uint16_t& out) {
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (number == 0 || number > 65535) return false;
  out = static_cast<std::uint16_t>(number);
  return true;
}

std::string BadRateReason(std::uint32_t rate) {
  return "the rate " + std::to_string(rate) + " is not one a serial line takes";
}

// A host serial line from a device entry, or nullptr with the reason.
std::unique_ptr<Endpoint> MakeDeviceLine(std::string_view text, std::string& reason) {
  DeviceSpec device;
  if (!ParseDeviceSpec(text, device, reason)) return nullptr;
  std::unique_ptr<Endpoint> line = MakeDeviceEndpoint(device.path, device.line);
  if (!line) reason = BadRateReason(device.line.rate);
  return line;
}

// The built-in TNC forms: the modem's line from the text after the prefix
// (without "#N"), the radio side around it.
std::unique_ptr<Endpoint> MakeRadioForm(std::string_view spec, std::string& reason) {
  std::string_view rest;
  bool agw = false;
  bool device = false;
  if (spec.starts_with(kKissPrefix)) {
    rest = spec.substr(kKissPrefix.size());
    device = true;
  } else if (spec.starts_with(kKissTcpPrefix)) {
    rest = spec.substr(kKissTcpPrefix.size());
  } else {
    rest = spec.substr(kAgwPrefix.size());
    agw = true;
  }
  std::uint8_t radioPort = 0;
  if (!SplitRadioPort(rest, radioPort)) {
    reason = kRadioPortForm;
    return nullptr;
  }
  std::unique_ptr<Endpoint> line;
  if (device) {
    line = MakeDeviceLine(rest, reason);
  } else {
    line = MakeTcpEndpoint(rest);
    if (!line) reason = kHostPortForm;
  }
  if (!line) return nullptr;
  return agw ? MakeAgwEndpoint(std::move(line), radioPort)
             : MakeKissEndpoint(std::move(line), radioPort);
}

// axudp:HOST:PORT[,LOCALPORT]: the local port is the peer's when not given,
// as node programs use one port number at both ends.
std::unique_ptr<Endpoint> MakeAxudpForm(std::string_view rest, std::string& reason) {
  HostPort peer;
  std::uint16_t local = 0;
  const std::size_t comma = rest.rfind(',');
  const bool ok = comma == std::string_view::npos
                      ? SplitHostPort(rest, peer)
                      : SplitHostPort(rest.substr(0, comma), peer) &&
                            ParsePort(rest.substr(comma + 1), local);
  if (!ok) {
    reason = kAxudpForm;
    return nullptr;
  }
  return MakeAxudpEndpoint(MakeAxudpLine(peer.host, peer.port, local != 0 ? local : peer.port));
}

}  // namespace

std::string_view LossReason(const Endpoint& endpoint, int error) {
  const std::string_view own = endpoint.LostReason();
  if (!own.empty()) return own;
  switch (error) {
    case 0: return "the other end closed the line";
    case ECONNRESET: return "the connection was reset";
    case EIO:
    case ENXIO:
    case ENODEV: return "the device went away or hung up";
    case ETIMEDOUT: return "the connection timed out";
    default: return std::strerror(error);
  }
}

bool SplitHostPort(std::string_view text, HostPort& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || !ParsePort(port, out.port)) return false;
  out.host = host;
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
  } else if (spec.starts_with(kKissPrefix) || spec.starts_with(kKissTcpPrefix) ||
             spec.starts_with(kAgwPrefix)) {
    endpoint = MakeRadioForm(spec, reason);
  } else if (spec.starts_with(kAxudpPrefix)) {
    endpoint = MakeAxudpForm(spec.substr(kAxudpPrefix.size()), reason);
  } else if (spec.starts_with(kTelnetPrefix)) {
    endpoint = MakeTelnetEndpoint(MakeTcpEndpoint(spec.substr(kTelnetPrefix.size())));
    if (!endpoint) reason = kHostPortForm;
  } else if (spec == kSimForm) {
    endpoint = MakeSimEndpoint("");
  } else if (spec.starts_with(kSimPrefix)) {
    endpoint = MakeSimEndpoint(spec.substr(kSimPrefix.size()));
  } else {
    endpoint = MakeDeviceLine(spec, reason);
  }
  if (!endpoint && reason.empty()) reason = "this build does not serve the form";
  return endpoint;
}

std::unique_ptr<Endpoint> MakeEndpoint(std::string_view spec) {
  std::string reason;
  return MakeEndpoint(spec, reason);
}

}  // namespace int14
