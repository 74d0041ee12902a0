// The command line of tncsim: where its serial side is, how the radio link
// and the remote station behave, and where the event log goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tncsim/simulator.h"

namespace tncsim {

// kAgw, kKiss: no serial side; the station alone, on a modem program's AGW
// port or on a KISS device with our own AX.25 link.
enum class Transport : std::uint8_t { kStdio, kPty, kListen, kRfc2217, kAgw, kKiss };

struct SimOptions {
  Transport transport = Transport::kStdio;
  std::uint16_t port = 0;  // --listen / --rfc2217 (0 picks a free one) / --agw
  std::string agwHost;     // --agw
  std::string kissDevice;  // --kiss
  std::string logPath;
  SimConfig sim;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. False, with a message in
// error, when one is not understood.
bool ParseOptions(const std::vector<std::string_view>& args, SimOptions& out,
                  std::string& error);

extern const char kUsageText[];

}  // namespace tncsim
