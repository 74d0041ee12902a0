// ComLines: the machine's line table, one endpoint text per port.
//
// Read once at start-up from COMLINES: endpoint texts separated by blanks
// (spaces or tabs), entry k serving port k. Unset or blank: the four host
// serial lines /dev/ttyS0 to /dev/ttyS3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace int14 {

inline constexpr std::string_view kDefaultComLines = "/dev/ttyS0 /dev/ttyS1 /dev/ttyS2 /dev/ttyS3";

struct ComLines {
  std::vector<std::string> entries;  // entry k serves port k
};

ComLines ParseComLines(const char* comlinesEnv);

// Puts endpoint in the entry of port; entries added before it stay empty
// (ports that are not served).
void SetLine(ComLines& lines, std::uint8_t port, std::string_view endpoint);

// A device entry: PATH, then optionally "@RATE" and "+rtscts" in either
// order, each at most once. The path runs to the first '@' or '+'.
struct DeviceSpec {
  std::string_view path;
  std::uint32_t rate = 9600;
  bool rtsCts = false;
};

// False when the text is not a well-formed device entry (not an absolute
// path, a rate that is not a number, an unknown or repeated suffix).
bool ParseDeviceSpec(std::string_view text, DeviceSpec& out);

}  // namespace int14
