// The host's options of vexal: words that begin with "--", standing before
// the program's own arguments (the port, -P, -KELDRA, -MBX ...), which keep
// their meaning and are passed on untouched. The options are read once at
// start-up; the texts they hold point into the arguments and the environment.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace terminal {

// The character sets the screen can show received text in.
inline constexpr std::string_view kCharsetNames[] = {"auto",   "cp437", "cp932",
                                                     "latin1", "utf8",  "raw"};

inline constexpr std::string_view kCharsetEnv = "VEXAL_CHARSET";
inline constexpr std::string_view kYappCEnv = "VEXAL_YAPPC";

// An option that was not understood: the message and the usage on standard
// error. Far from the program's own codes (0, 1, 2, 10, 255).
inline constexpr int kExitUsage = 64;

struct VexalOptions {
  bool help = false;
  bool version = false;
  // --line: the endpoint of the port given on the command line, in place of
  // that port's entry of COMLINES. Empty: the line table as it stands.
  std::string_view line;
  // --config: the configuration file. Empty: looked for in the usual places.
  std::string_view config;
  // --charset or VEXAL_CHARSET, one of kCharsetNames (in small letters).
  // Empty: the default, auto (cp932 under keldra).
  std::string_view charset;
  // --yappc or VEXAL_YAPPC=1: YAPP transfers offer and accept the checksum.
  bool yappC = false;
  // --crlf: a received CR LF is one line end, as CrLfOneLine:ON in the file.
  bool crLfOneLine = false;
  // The program's own arguments, after the options.
  std::span<const std::string_view> args;
};

// The environment values the options fall back on; null when unset.
struct OptionEnvironment {
  const char* charset = nullptr;
  const char* yappC = nullptr;
};

// Reads the options from the arguments after the program name. False, with a
// one-line reason in error, for an unknown, repeated, empty or too long
// option, a missing value, a bad charset name, or an option after the
// program's own arguments.
bool ParseVexalOptions(std::span<const std::string_view> args, const OptionEnvironment& env,
                       VexalOptions& out, std::string& error);

// The charset name in small letters as kCharsetNames spells it, or empty when
// the name is none of them.
std::string_view CharsetName(std::string_view name);

// The text of --help; the usage line begins it.
extern const char kVexalHelp[];
inline constexpr std::string_view kVexalUsageLine =
    "usage: vexal [--line ENDPOINT] [--config FILE] [--charset NAME] [--yappc] [--crlf] PORT "
    "[-P]";

}  // namespace terminal
