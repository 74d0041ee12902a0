// radio_terminal_figures: figures of the built terminal on the radio bench,
// its built-in TNC on modem A (kiss+tcp: our AX.25 link; agw: direwolf's own
// stack on both ends), the station on modem B: the connect time, the round
// trip of a short line, the YAPP payload throughput of a BYTES upload and of
// the same download, and the terminal's CPU while the link is idle.
//
// usage: radio_terminal_figures MODEM kiss|agw BYTES [COMMAND,...]
// (TNC commands for the start-up besides MYCALL, the bench's keying and
// HBAUD MODEM,
// "PACLEN 0,MAXFRAME 7" say, to compare link settings). With RADIO_TRACE
// set, what each modem hears, on stderr.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"
#include "radio_bench.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Millis;
using e2e::kYappPrompt;

constexpr Millis kLong{1800000};

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// User and system time of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool Fail(const e2e::ScreenSession& s, const char* what) {
  std::fprintf(stderr, "radio_terminal_figures: %s\n%s\n", what, s.Report().c_str());
  return false;
}

// The window's state once data moves (SendData, RcvData), then the result:
// the seconds between them are the payload's.
// With RADIO_TRACE set, when the screen showed it, on the trace's clock.
void TraceScreen(std::string_view what) {
  static const bool on = std::getenv("RADIO_TRACE") != nullptr;
  if (!on) return;
  std::fprintf(stderr, "%10.3f -- %.*s on the screen\n",
               static_cast<double>(radio::Now() % 100000000) / 1e6, static_cast<int>(what.size()),
               what.data());
}

bool TimedTransfer(e2e::ScreenSession& s, std::string_view dataState, std::string_view result,
                   double& seconds) {
  if (!s.WaitForText(dataState, e2e::At(11, 26), kLong)) return Fail(s, "no data state");
  const Clock::time_point start = Clock::now();
  TraceScreen(dataState);
  if (!s.WaitForText(result, e2e::At(14, 25), kLong)) return Fail(s, "no result");
  seconds = Since(start);
  TraceScreen(result);
  if (!s.WaitUntil([&] { return s.Row(2) == kYappPrompt; }, "the YAPP prompt", Millis(60000))) {
    return Fail(s, "no prompt after the transfer");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: radio_terminal_figures MODEM kiss|agw BYTES [COMMAND,...]\n");
    return 2;
  }
  const int modem = std::atoi(argv[1]);
  const std::string stack = argv[2];
  const std::size_t bytes = static_cast<std::size_t>(std::atol(argv[3]));
  e2e::TempDir station;
  const radio::Bench bench = radio::StartBench(modem, station.Path());
  if (!bench.up) {
    std::fprintf(stderr, "radio_terminal_figures: no bench: %s\n", bench.why.c_str());
    return 3;
  }
  e2e::TempDir dir;
  std::string data(bytes, '\0');
  std::mt19937 gen(7);
  for (char& c : data) c = static_cast<char>(gen());
  dir.Write("up.bin", data);
  station.Write("down.bin", data);
  const bool kiss = stack == "kiss";
  // The keying of the bench's modems, and HBAUD at the modem's rate, as a
  // user sets it for the radio.
  const std::string hBaud = "HBAUD " + std::to_string(modem);
  std::string config = e2e::DosText({"StartParamSet:ON", kiss ? "MYCALL N0KIS" : "MYCALL N0AGW",
                                      hBaud, "TXDELAY 10", "PERSIST 255", "SLOTTIME 1"});
  for (std::string_view more = argc == 5 ? argv[4] : ""; !more.empty();) {
    const std::size_t comma = more.find(',');
    config += std::string(more.substr(0, comma)) + "\r\n";
    more = comma == std::string_view::npos ? "" : more.substr(comma + 1);
  }
  dir.Write("VEXAL.CFG", config + "*** END\r\n");
  const std::string line = kiss ? "kiss+tcp:127.0.0.1:" + std::to_string(bench.aKiss)
                                : "agw:127.0.0.1:" + std::to_string(bench.aAgw);
  double connect = 0, roundTrip = 0, up = 0, down = 0, idleCpu = 0;
  bool ok = false;
  {
    const radio::AirTrace trace(bench);
    e2e::ScreenSession s;
    ok = [&] {
      if (!s.Start(e2e::VexalLaunch(dir, {"1"}, line))) return Fail(s, "no start");
      if (!s.WaitForText("SLOTTIME was", e2e::Anywhere(), Millis(30000))) return Fail(s, "no TNC");
      Clock::time_point t = Clock::now();
      s.Type("C REMOTE\r");
      if (!s.WaitForText("*** CONNECTED to REMOTE", e2e::Anywhere(), Millis(60000))) {
        return Fail(s, "no connect");
      }
      connect = Since(t);
      if (!s.WaitForText("Type HELP", e2e::Anywhere(), Millis(60000))) return Fail(s, "no hello");
      t = Clock::now();
      s.Type("ping\r");
      if (!s.WaitForText("You said: ping", e2e::Anywhere(), Millis(60000))) {
        return Fail(s, "no echo");
      }
      roundTrip = Since(t);
      // Idle: connected, nothing typed, nothing received.
      const double cpu0 = CpuSeconds(s.Pid());
      t = Clock::now();
      sleep(20);
      idleCpu = (CpuSeconds(s.Pid()) - cpu0) / Since(t) * 100.0;
      s.Type(e2e::keys::kEsc);
      if (!s.WaitForText(e2e::kCommandPrompt)) return Fail(s, "no command prompt");
      s.Type("Y\r");
      if (!s.WaitForText(kYappPrompt)) return Fail(s, "no YAPP prompt");
      s.Type("U up.bin\r");
      if (!TimedTransfer(s, "SendData", "Up Load OK !", up)) return false;
      s.Type("T\rGET down.bin\r");
      if (!s.WaitForText("Start your download now.", e2e::Anywhere(), Millis(60000))) {
        return Fail(s, "no GET");
      }
      s.Type(e2e::keys::kEsc);
      if (!s.WaitForText(e2e::kCommandPrompt)) return Fail(s, "no command prompt");
      s.Type("Y\rD got.bin\r");
      if (!TimedTransfer(s, "RcvData", "Down Load OK !", down)) return false;
      s.Type("T\rBYE\r");
      s.WaitForText("*** DISCONNECTED", e2e::Anywhere(), Millis(60000));
      return dir.Read("got.bin") == data;
    }();
  }
  radio::StopBench(bench);
  std::printf(
      "%-4s %4d bit/s: connect %.2f s, round trip %.2f s, YAPP %zu bytes up %.1f s (%.0f B/s), "
      "down %.1f s (%.0f B/s), terminal idle CPU %.3f%% of a core%s\n",
      stack.c_str(), modem, connect, roundTrip, bytes, up, up > 0 ? bytes / up : 0.0, down,
      down > 0 ? bytes / down : 0.0, idleCpu, ok ? "" : " FAILED");
  return ok ? 0 : 1;
}
