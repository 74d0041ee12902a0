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

#include "platform/int14/line_framing.h"

namespace int14 {

inline constexpr std::string_view kDefaultComLines = "/dev/ttyS0 /dev/ttyS1 /dev/ttyS2 /dev/ttyS3";

struct ComLines {
  std::vector<std::string> entries;  // entry k serves port k
};

ComLines ParseComLines(const char* comlinesEnv);

// Puts endpoint in the entry of port; entries added before it stay empty
// (ports that are not served).
void SetLine(ComLines& lines, std::uint8_t port, std::string_view endpoint);

// A device entry: PATH, then optionally the line suffix (line_framing.h):
// "@RATE[,FRAMING]" and "+rtscts" or "+xonxoff". The path runs to the first
// '@' or '+'.
struct DeviceSpec {
  std::string_view path;
  LineSettings line;
};

// False, with a short reason, when the text is not a well-formed device
// entry (not an absolute path, or a bad suffix).
bool ParseDeviceSpec(std::string_view text, DeviceSpec& out, std::string& reason);

}  // namespace int14
