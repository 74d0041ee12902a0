#include "platform/int14/com_lines.h"

namespace int14 {

namespace {

constexpr std::string_view kRtsCtsSuffix = "rtscts";
constexpr std::uint32_t kMaxRate = 4000000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

ComLines ParseComLines(const char* comlinesEnv) {
  std::string_view text = comlinesEnv != nullptr ? comlinesEnv : "";
  ComLines lines;
  auto split = [&lines](std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
      while (i < t.size() && IsBlank(t[i])) ++i;
      const std::size_t start = i;
      while (i < t.size() && !IsBlank(t[i])) ++i;
      if (i > start) lines.entries.emplace_back(t.substr(start, i - start));
    }
  };
  split(text);
  if (lines.entries.empty()) split(kDefaultComLines);
  return lines;
}

void SetLine(ComLines& lines, std::uint8_t port, std::string_view endpoint) {
  if (lines.entries.size() <= port) lines.entries.resize(std::size_t{port} + 1);
  lines.entries[port] = std::string(endpoint);
}

bool ParseDeviceSpec(std::string_view text, DeviceSpec& out) {
  const std::size_t pathEnd = text.find_first_of("@+");
  DeviceSpec spec;
  spec.path = text.substr(0, pathEnd);
  if (spec.path.size() < 2 || spec.path.front() != '/') return false;
  bool haveRate = false;
  std::string_view rest = pathEnd == std::string_view::npos ? "" : text.substr(pathEnd);
  while (!rest.empty()) {
    const char kind = rest.front();
    rest.remove_prefix(1);
    const std::size_t end = rest.find_first_of("@+");
    const std::string_view value = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end);
    if (kind == '+') {
      if (value != kRtsCtsSuffix || spec.rtsCts) return false;
      spec.rtsCts = true;
      continue;
    }
    if (haveRate || value.empty()) return false;
    std::uint32_t rate = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      rate = rate * 10 + static_cast<std::uint32_t>(c - '0');
      if (rate > kMaxRate) return false;
    }
    if (rate == 0) return false;
    spec.rate = rate;
    haveRate = true;
  }
  out = spec;
  return true;
}

}  // namespace int14
