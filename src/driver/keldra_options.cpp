#include "driver/keldra_options.h"

namespace driver {

const char kKeldraHelp[] =
    "usage: keldra [--yappc] RATE [PORT]\n"
    "The serial BIOS of an emulated PC-9801: serves INT 14h on one of the machine's\n"
    "three serial ports, sets the function keys for the terminal, runs\n"
    "\"VEXAL PORT -KELDRA\" through the command interpreter and puts everything back\n"
    "when it ends.\n"
    "\n"
    "  RATE        38400, 19200, 9600, 4800, 2400, 1200, 600, 300, 150 or 75\n"
    "  PORT        1 (built-in port, the default), 2 or 3 (the board's channels);\n"
    "              any other value is 1\n"
    "  --yappc     the terminal's YAPP transfers (F1 upload, F2 download) speak\n"
    "              YAPP-C: checksums, file times, resume of a broken download;\n"
    "              the terminal is started with VEXAL_YAPPC=1\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Function keys under keldra: F1 YAPP upload, F2 YAPP download, F3 text upload,\n"
    "F4 capture, F5 DOS shell (the host's shell, which keldra's keys do not\n"
    "reach: type exit to leave it); the arrows and Page Up/Down scroll the\n"
    "terminal's review.\n"
    "\n"
    "Configuration: the terminal reads KELDRA.CFG, the first found of the current\n"
    "  directory, $XDG_CONFIG_HOME/vexal/ (else ~/.config/vexal/), /etc/vexal/;\n"
    "  the name is matched without regard to case.\n"
    "\n"
    "Environment:\n"
    "  COMLINES      the line table: its first three endpoints are the machine's ports\n"
    "                (default: /dev/ttyS0 /dev/ttyS1 /dev/ttyS2)\n"
    "  KELDRA_CLOCK  8: an 8 MHz-series machine (1.9968 MHz baud clock); else 5\n"
    "  COMSPEC, SHELL  the command interpreter that runs the terminal\n"
    "  INT14         set for the terminal to unix:PATH, the machine's service\n"
    "  VEXAL_CHARSET, VEXAL_YAPPC  passed on to the terminal (see vexal --help)\n"
    "\n"
    "Exit codes:\n"
    "  0        the terminal ran and ended, and everything was put back\n"
    "  1        a serial service is already installed (keldra runs already)\n"
    "  2        no rate, a rate not in the list, an option not understood, a port\n"
    "           without its interrupt line, or no socket for the terminal\n"
    "  10       KELDRA.CFG was not found (nothing was started; standard error names\n"
    "           each place looked in)\n"
    "  128+N    ended by signal N (SIGTERM, SIGHUP), passed on to the terminal\n";

namespace {

constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";
constexpr std::string_view kYappC = "--yappc";

}  // namespace

bool ParseKeldraOptions(std::span<const std::string_view> args, KeldraOptions& out,
                        std::string& error) {
  KeldraOptions options;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with(kOptionPrefix); ++i) {
    if (args[i] == kOptionPrefix) {
      ++i;
      break;
    }
    if (args[i] == kHelp) {
      options.help = true;
    } else if (args[i] == kVersion) {
      options.version = true;
    } else if (args[i] == kYappC) {
      options.yappC = true;
    } else {
      error = "unknown option " + std::string(args[i]);
      return false;
    }
  }
  options.args = args.subspan(i);
  out = options;
  return true;
}

}  // namespace driver
