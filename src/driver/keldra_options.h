// keldra's host options: words that begin with "--" before the rate. The
// rate and the port keep their meaning and are passed on untouched.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace driver {

struct KeldraOptions {
  bool help = false;
  bool version = false;
  // --yappc: the terminal's YAPP transfers (the F1 upload, the F2 download)
  // speak YAPP-C; passed on to it as VEXAL_YAPPC=1.
  bool yappC = false;
  // The rate and the port, after the options.
  std::span<const std::string_view> args;
};

// False, with a one-line reason in error, for an option that is not known or
// takes a value; the caller writes the usage and ends with kExitBadArgument.
bool ParseKeldraOptions(std::span<const std::string_view> args, KeldraOptions& out,
                        std::string& error);

extern const char kKeldraHelp[];
inline constexpr std::string_view kKeldraUsageLine = "usage: keldra [--yappc] RATE [PORT]";
inline constexpr const char* kYappCEnv = "VEXAL_YAPPC";

}  // namespace driver
