#include "platform/int14/com_lines.h"

namespace int14 {

namespace {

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

bool ParseDeviceSpec(std::string_view text, DeviceSpec& out, std::string& reason) {
  const std::size_t pathEnd = text.find_first_of("@+");
  DeviceSpec spec;
  spec.path = text.substr(0, pathEnd);
  if (spec.path.size() < 2 || spec.path.front() != '/') {
    reason = "a device is an absolute path, as /dev/ttyUSB0";
    return false;
  }
  if (pathEnd != std::string_view::npos &&
      !ParseLineSuffix(text.substr(pathEnd), spec.line, reason)) {
    return false;
  }
  out = spec;
  return true;
}

}  // namespace int14
