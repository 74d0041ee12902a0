#include "terminal/command_line.h"

namespace terminal {

const char kVexalHelp[] =
    "usage: vexal [--line ENDPOINT] [--config FILE] [--charset NAME] [--yappc] [--crlf] PORT [-P]\n"
    "       vexal [OPTIONS] -MBX|-MBXL PORT U|D FILE\n"
    "A packet-radio terminal for a TNC on a serial line.\n"
    "\n"
    "Options (before the other arguments; --name=value works too; -- ends them):\n"
    "  --line ENDPOINT   the endpoint of PORT, in place of its entry of COMLINES:\n"
    "                    /dev/DEVICE[@RATE[,FRAMING]][+rtscts|+xonxoff],\n"
    "                    tcp:HOST:PORT, rfc2217:HOST:PORT[@RATE[,FRAMING]], sim[:OPTIONS]\n"
    "                    (FRAMING: data bits 5-8, parity N/E/O/M/S, stop bits 1/2, as 7E1);\n"
    "                    the built-in TNC in front of a radio: kiss:/dev/DEVICE[@RATE...],\n"
    "                    kiss+tcp:HOST:PORT (a modem program's KISS port), agw:HOST:PORT\n"
    "                    (its AGW port), each with #N for radio port N; a node on the\n"
    "                    internet: axudp:HOST:PORT[,LOCALPORT] (its AXUDP port, the\n"
    "                    built-in TNC over UDP), telnet:HOST:PORT (its telnet port)\n"
    "  --config FILE     the configuration file (instead of the search below)\n"
    "  --charset NAME    how received text is shown: auto (CP437 or UTF-8, judged\n"
    "                    line by line; the default), cp437, cp932 (the default under keldra),\n"
    "                    latin1, utf8, raw (bytes as they come)\n"
    "  --yappc           YAPP transfers (YAPP menu, mailbox mode) speak YAPP-C: a\n"
    "                    checksum on every data packet, the file's date and time,\n"
    "                    and a broken download kept in .NAME.part beside the file\n"
    "                    to go on from at the next download of that name\n"
    "  --crlf            a received CR LF is one line end (a node's telnet port, a\n"
    "                    TNC with AUTOLF ON), as CrLfOneLine:ON in the configuration;\n"
    "                    without it CR and LF each move down, as the TNC-2 expects\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Arguments:\n"
    "  PORT              the port number, 1 for the first; only its low 8 bits count\n"
    "                    (257 is port 1); 17 to 255 are refused; 0, or a word that\n"
    "                    is not a number such as -P, opens the service's port 255\n"
    "  -P                hide the PC-98 function-key line\n"
    "  -KELDRA           run under keldra: read KELDRA.CFG (keldra adds it)\n"
    "  -MBX, -MBXL       mailbox mode: one YAPP upload (U) or download (D) of FILE,\n"
    "                    then end; -MBX tells the remote user, -MBXL sends only YAPP\n"
    "\n"
    "Keys: ESC opens command mode; its letters and those of the menus are\n"
    "followed by Enter (Q Enter quits, H Enter is the help); ESC or Ctrl-C on\n"
    "an empty prompt goes back to the terminal.\n"
    "\n"
    "Configuration: VEXAL.CFG (KELDRA.CFG with -KELDRA), the first found of\n"
    "  --config FILE, the current directory, $XDG_CONFIG_HOME/vexal/ (else\n"
    "  ~/.config/vexal/), /etc/vexal/; the name is matched without regard to case.\n"
    "  A line not understood (a key misspelt, a flag not ON or OFF) is named on\n"
    "  standard error before the screen is cleared; it is read as it stands.\n"
    "\n"
    "Environment:\n"
    "  COMLINES          the line table: endpoints separated by blanks, the first for\n"
    "                    port 1 (default: /dev/ttyS0 /dev/ttyS1 /dev/ttyS2 /dev/ttyS3)\n"
    "  INT14             the serial service (keldra sets unix:PATH; unset: our own)\n"
    "  VEXAL_CHARSET     as --charset\n"
    "  VEXAL_YAPPC       1: as --yappc; 0 or empty: off\n"
    "  XDG_CONFIG_HOME, HOME   where the configuration is looked for\n"
    "  COMSPEC, SHELL    the command interpreter of the DOS shell command\n"
    "\n"
    "Exit codes:\n"
    "  0    normal end; in mailbox mode also a transfer that failed or was\n"
    "       cancelled, and a direction other than U or D\n"
    "  1    no port number, a port above 16, the port could not be opened, or\n"
    "       keldra's serial service went away\n"
    "  2    mailbox mode: the file cannot be opened (U) or created (D)\n"
    "  3    mailbox mode: parameters missing or malformed (the option first, then\n"
    "       a port from 1 to 255, a direction, a file name)\n"
    "  10   the configuration file was not found (standard error names each place\n"
    "       looked in)\n"
    "  64   an option not understood (the reason and this usage on standard error)\n"
    "  255  Ctrl-C or Ctrl-Break before the terminal started or in mailbox mode\n";

namespace {

constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";
constexpr std::string_view kLine = "--line";
constexpr std::string_view kConfig = "--config";
constexpr std::string_view kCharset = "--charset";
constexpr std::string_view kYappC = "--yappc";
constexpr std::string_view kCrLf = "--crlf";
// An endpoint is one entry of the line table; a file name one host path.
constexpr std::size_t kMaxEndpoint = 255;
constexpr std::size_t kMaxPath = 4095;

constexpr char kLower = 'a' - 'A';

bool SameCharsetName(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + kLower) : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

std::string CharsetChoices() {
  std::string list;
  for (std::string_view name : kCharsetNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

// A text value: present, not empty, not too long, given once.
bool TakeText(std::string_view name, std::string_view value, std::size_t maximum,
              std::string_view& field, std::string& error) {
  if (!field.empty()) {
    error = std::string(name) + " is given twice";
    return false;
  }
  if (value.empty()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  if (value.size() > maximum) {
    error = std::string(name) + " is longer than " + std::to_string(maximum) + " characters";
    return false;
  }
  field = value;
  return true;
}

bool TakeCharset(std::string_view from, std::string_view value, std::string_view& field,
                 std::string& error) {
  const std::string_view name = CharsetName(value);
  if (name.empty()) {
    error = std::string(from) + ": unknown character set \"" + std::string(value) +
            "\" (one of " + CharsetChoices() + ")";
    return false;
  }
  field = name;
  return true;
}

}  // namespace

std::string_view CharsetName(std::string_view name) {
  for (std::string_view known : kCharsetNames) {
    if (SameCharsetName(name, known)) return known;
  }
  return {};
}

bool ParseVexalOptions(std::span<const std::string_view> args, const OptionEnvironment& env,
                       VexalOptions& out, std::string& error) {
  VexalOptions options;
  bool charsetGiven = false;
  bool ended = false;  // by "--": what follows is the program's own, whatever it reads
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with(kOptionPrefix); ++i) {
    std::string_view name = args[i];
    if (name == kOptionPrefix) {
      ended = true;
      ++i;
      break;
    }
    std::string_view value;
    bool inlineValue = false;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    const bool takesValue = name == kLine || name == kConfig || name == kCharset;
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return false;
      }
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      error = std::string(name) + " takes no value";
      return false;
    }
    if (name == kHelp) {
      options.help = true;
    } else if (name == kVersion) {
      options.version = true;
    } else if (name == kLine) {
      if (!TakeText(name, value, kMaxEndpoint, options.line, error)) return false;
    } else if (name == kConfig) {
      if (!TakeText(name, value, kMaxPath, options.config, error)) return false;
    } else if (name == kCharset) {
      if (charsetGiven) {
        error = std::string(name) + " is given twice";
        return false;
      }
      charsetGiven = true;
      if (!TakeCharset(name, value, options.charset, error)) return false;
    } else if (name == kYappC) {
      if (options.yappC) {
        error = std::string(name) + " is given twice";
        return false;
      }
      options.yappC = true;
    } else if (name == kCrLf) {
      if (options.crLfOneLine) {
        error = std::string(name) + " is given twice";
        return false;
      }
      options.crLfOneLine = true;
    } else {
      error = "unknown option " + std::string(args[i]);
      return false;
    }
  }
  options.args = args.subspan(i);
  for (std::string_view later : options.args) {
    if (!ended && later.starts_with(kOptionPrefix)) {
      error = std::string(later) + ": options go before the port and the other arguments";
      return false;
    }
  }

  if (!charsetGiven && env.charset != nullptr && env.charset[0] != '\0') {
    if (!TakeCharset(kCharsetEnv, env.charset, options.charset, error)) return false;
  }
  if (!options.yappC && env.yappC != nullptr) {
    const std::string_view yappc = env.yappC;
    if (yappc == "1") {
      options.yappC = true;
    } else if (!yappc.empty() && yappc != "0") {
      error = std::string(kYappCEnv) + "=" + std::string(yappc) + ": use 1 (on) or 0 (off)";
      return false;
    }
  }
  out = options;
  return true;
}

}  // namespace terminal
