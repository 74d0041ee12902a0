#include "tncsim/sim_options.h"

#include <charconv>

namespace tncsim {

const char kUsageText[] =
    "usage: tncsim [OPTIONS]\n"
    "A simulated TNC-2 style TNC with a radio link and a remote station behind it.\n"
    "\n"
    "Serial side (one of):\n"
    "  (none)            standard input and output; if descriptor 3 is open it is the\n"
    "                    control channel, one byte per message: 'R' RTS active,\n"
    "                    'r' RTS inactive, 'B' break (other bytes are ignored)\n"
    "  --pty             make a pty and print its path on the first line of output\n"
    "  --listen PORT     raw TCP on 127.0.0.1:PORT, one client at a time\n"
    "  --rfc2217 PORT    Telnet Com Port Control on 127.0.0.1:PORT (rate, RTS and\n"
    "                    break by SET-CONTROL); PORT 0 picks a free port; the\n"
    "                    listening port is printed as \"listening on 127.0.0.1:PORT\"\n"
    "  --agw HOST:PORT   no TNC: the station alone on a modem program's AGW port,\n"
    "                    registered as --call and served over real AX.25 links\n"
    "  --kiss DEVICE     no TNC: the station alone on a KISS device (a pty whose\n"
    "                    other end is a KISS TNC or an encapsulator such as\n"
    "                    ax25ipd), answering as --call over our own AX.25 link\n"
    "\n"
    "Radio link and station:\n"
    "  --rate BPS        link rate in bit/s (default 9600; 0 = unlimited)\n"
    "  --delay MS        delay of every frame on the link (default 0)\n"
    "  --call CALL       the remote station's call (default REMOTE)\n"
    "  --dir DIR         the station's directory: files sent to it land here, GET\n"
    "                    sends from here (default .)\n"
    "  --no-answer       the station does not answer connects\n"
    "  --no-rts-break    an RTS pulse is not a break\n"
    "  --cr-only         the TNC starts with AUTOLF OFF: every line it sends ends\n"
    "                    with CR alone, as a TNC-2's do\n"
    "  --log FILE        append one line per event (commands, modes, breaks, RTS,\n"
    "                    transfers) to FILE\n"
    "\n"
    "TNC commands (either case, shortened to their capitals): MYcall (with SSID),\n"
    "  Connect CALL [V DIGI ...], Disconnect, CONVers or K, TRANS or T, CPactime,\n"
    "  CMDtime, PACLen, PACTime, KISS, Echo, AUtolf (a LF after every CR sent\n"
    "  outside transparent mode), Monitor, Unproto CALL [V DIGI ...], MAXframe,\n"
    "  FRack, RETry, RESptime, CHeck, TXdelay, PErsist, SLottime, RESTART, DISPlay\n"
    "\n"
    "Talking to the station: \"C REMOTE\" at the cmd: prompt, then in converse mode\n"
    "  HELP, LIST, GET name (the station offers the file by YAPP for two minutes:\n"
    "  start a YAPP download; typing a line instead calls the offer off), BYE; any\n"
    "  other line is echoed back. A YAPP upload to the station is kept in its\n"
    "  directory under the base name of the header's name.\n"
    "\n"
    "YAPP misbehaviour for tests (packet N counts data packets from 1; 0 = at SI):\n"
    "  --answer-nr       answer SI with NR\n"
    "  --cancel-at N     send CN at packet N\n"
    "  --send-tx TEXT    send one TX packet with TEXT ...\n"
    "  --tx-at P         ... in answer to / before packet P: SI (default), HD, EF, ET\n"
    "  --silent          answer no YAPP packet at all\n"
    "  --stray           send stray bytes before the first answer (or before SI)\n"
    "  --stall-at N      stop answering / sending at packet N\n"
    "  --drop-at N       drop the link at packet N\n"
    "  --si-once         after GET, send one SI as soon as the TNC is transparent,\n"
    "                    and never repeat it\n"
    "  --no-ca           answer a CN by going silent, without CA\n"
    "YAPP-C (checksums, resume, file times):\n"
    "  --yappc           speak YAPP-C: answer a header with RT and check every sum;\n"
    "                    take RT and RE to our own header; send the file's time\n"
    "  --answer-re       answer a header with RE for a file we hold part of (an\n"
    "                    upload that broke is kept as .NAME.part for it)\n"
    "  --bad-sum-at N    send a wrong checksum in data packet N\n"
    "  --break-at BYTE   drop the link at byte BYTE of the file, sending or\n"
    "                    receiving (once in the simulator's life)\n"
    "\n"
    "Other:\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Exit codes: 0 the serial side ended (end of input, client gone) or --help;\n"
    "  2 an option not understood, a --dir that is not a directory, a --log that\n"
    "  cannot be opened; 1 the serial side could not be set up or failed.\n"
    "\n"
    "Options may be written --name=value; the sim line form separates them by\n"
    "commas: sim:--rate=0,--dir=/tmp/x\n";

namespace {

bool ToNumber(std::string_view text, std::uint64_t maximum, std::uint64_t& out) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > maximum) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string_view>& args, SimOptions& out,
                  std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto take = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= args.size()) {
        error = "missing value for " + std::string(name);
        return false;
      }
      value = args[++i];
      return true;
    };
    auto number = [&](std::uint64_t maximum, std::uint64_t& v) -> bool {
      if (!take()) return false;
      if (!ToNumber(value, maximum, v)) {
        error = "bad value for " + std::string(name) + ": " + std::string(value);
        return false;
      }
      return true;
    };
    auto flag = [&]() -> bool {
      if (hasValue) {
        error = std::string(name) + " takes no value";
        return false;
      }
      return true;
    };
    std::uint64_t v = 0;
    YappMisbehaviour& bad = out.sim.station.yapp;
    if (name == "--help" || name == "-h") {
      out.help = true;
    } else if (name == "--version") {
      if (!flag()) return false;
      out.version = true;
    } else if (name == "--pty") {
      if (!flag()) return false;
      out.transport = Transport::kPty;
    } else if (name == "--listen" || name == "--rfc2217") {
      if (!number(65535, v)) return false;
      out.transport = name == "--listen" ? Transport::kListen : Transport::kRfc2217;
      out.port = static_cast<std::uint16_t>(v);
    } else if (name == "--agw") {
      if (!take()) return false;
      const std::size_t colon = value.rfind(':');
      std::uint64_t agwPort = 0;
      if (colon == std::string_view::npos || colon == 0 ||
          !ToNumber(value.substr(colon + 1), 65535, agwPort) || agwPort == 0) {
        error = "--agw needs HOST:PORT: " + std::string(value);
        return false;
      }
      out.transport = Transport::kAgw;
      out.agwHost = std::string(value.substr(0, colon));
      out.port = static_cast<std::uint16_t>(agwPort);
    } else if (name == "--kiss") {
      if (!take()) return false;
      if (value.empty()) {
        error = "--kiss needs a device";
        return false;
      }
      out.transport = Transport::kKiss;
      out.kissDevice = std::string(value);
    } else if (name == "--rate") {
      if (!number(100000000, v)) return false;
      out.sim.link.rateBitsPerSecond = static_cast<std::uint32_t>(v);
    } else if (name == "--delay") {
      if (!number(600000, v)) return false;
      out.sim.link.delay = v * tnc::kMicrosPerMs;
    } else if (name == "--call") {
      if (!take()) return false;
      if (value.empty() || value.size() > 9) {
        error = "bad call: " + std::string(value);
        return false;
      }
      out.sim.station.call = std::string(value);
    } else if (name == "--dir") {
      if (!take()) return false;
      out.sim.station.dir = std::string(value);
    } else if (name == "--log") {
      if (!take()) return false;
      out.logPath = std::string(value);
    } else if (name == "--no-answer") {
      if (!flag()) return false;
      out.sim.station.answerConnect = false;
    } else if (name == "--no-rts-break") {
      if (!flag()) return false;
      out.sim.rtsBreak = false;
    } else if (name == "--cr-only") {
      if (!flag()) return false;
      out.sim.autoLf = false;
    } else if (name == "--si-once") {
      if (!flag()) return false;
      bad.siOnce = true;
    } else if (name == "--yappc") {
      if (!flag()) return false;
      bad.yappc = true;
    } else if (name == "--answer-re") {
      if (!flag()) return false;
      bad.answerRe = true;
    } else if (name == "--bad-sum-at") {
      if (!number(1000000, v)) return false;
      bad.badSumAt = static_cast<int>(v);
    } else if (name == "--break-at") {
      if (!number(std::uint64_t{1} << 40, v)) return false;
      bad.breakAt = static_cast<std::int64_t>(v);
    } else if (name == "--no-ca") {
      if (!flag()) return false;
      bad.noCa = true;
    } else if (name == "--answer-nr") {
      if (!flag()) return false;
      bad.answerNr = true;
    } else if (name == "--silent") {
      if (!flag()) return false;
      bad.silent = true;
    } else if (name == "--stray") {
      if (!flag()) return false;
      bad.stray = true;
    } else if (name == "--cancel-at" || name == "--stall-at" || name == "--drop-at") {
      if (!number(1000000, v)) return false;
      int& at = name == "--cancel-at" ? bad.cancelAt
                : name == "--stall-at" ? bad.stallAt
                                       : bad.dropAt;
      at = static_cast<int>(v);
    } else if (name == "--send-tx") {
      if (!take()) return false;
      if (value.empty() || value.size() > 255) {
        error = "--send-tx needs a text of 1 to 255 bytes";
        return false;
      }
      bad.txText = std::string(value);
    } else if (name == "--tx-at") {
      if (!take()) return false;
      if (value == "SI" || value == "si") {
        bad.txAt = YappPoint::kSi;
      } else if (value == "HD" || value == "hd") {
        bad.txAt = YappPoint::kHd;
      } else if (value == "EF" || value == "ef") {
        bad.txAt = YappPoint::kEf;
      } else if (value == "ET" || value == "et") {
        bad.txAt = YappPoint::kEt;
      } else {
        error = "bad value for --tx-at: " + std::string(value);
        return false;
      }
    } else {
      error = "unknown option: " + std::string(args[i]);
      return false;
    }
  }
  return true;
}

}  // namespace tncsim
