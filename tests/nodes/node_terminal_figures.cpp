// node_terminal_figures: figures of the built terminal on a node's AXUDP
// port over loopback (ax25ipd, tools/node-peers axudp) or on a KISS TCP
// port with no airtime (tools/node-peers kiss), the same station on our
// AX.25 link behind either: the connect time, the YAPP payload throughput
// of a BYTES upload and of the same download, and the terminal's wake-ups
// (context switches of all its threads) in 20 s of an idle, connected link.
//
// usage: node_terminal_figures axudp|kiss BYTES [COMMAND,...]
// (TNC commands for the start-up besides MYCALL: "RESPTIME 0" gives the
// KISS link the acknowledgement timing AXUDP has)
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"
#include "node_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Millis;

constexpr Millis kLong{600000};

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Voluntary and involuntary context switches of the threads of pid: the
// program's own (mainThread) or the others (the built-in TNC's worker).
long Switches(pid_t pid, bool mainThread) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  DIR* d = opendir(tasks.c_str());
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || (std::to_string(pid) == e->d_name) != mainThread) continue;
    std::ifstream in(tasks + "/" + e->d_name + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        in >> value;
        total += value;
      }
    }
  }
  closedir(d);
  return total;
}

bool Fail(const e2e::ScreenSession& s, const char* what) {
  std::fprintf(stderr, "node_terminal_figures: %s\n%s\n", what, s.Report().c_str());
  return false;
}

bool TimedTransfer(e2e::ScreenSession& s, std::string_view dataState, std::string_view result,
                   double& seconds) {
  if (!s.WaitForText(dataState, e2e::At(11, 26), kLong)) return Fail(s, "no data state");
  const Clock::time_point start = Clock::now();
  if (!s.WaitForText(result, e2e::At(14, 25), kLong)) return Fail(s, "no result");
  seconds = Since(start);
  if (!s.WaitUntil([&] { return s.Row(2) == e2e::kYappPrompt; }, "the YAPP prompt",
                   Millis(60000))) {
    return Fail(s, "no prompt after the transfer");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: node_terminal_figures axudp|kiss BYTES [COMMAND,...]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const auto bytes = static_cast<std::size_t>(std::atol(argv[2]));
  e2e::TempDir station;
  e2e::NodePeers peers;
  if (!peers.Start(kind, station.Path(), kind == "axudp" ? "N0NODE-1 " : "")) {
    std::fprintf(stderr, "node_terminal_figures: no peers: %s\n", peers.Why().c_str());
    return 3;
  }
  e2e::TempDir dir;
  std::string data(bytes, '\0');
  std::mt19937 gen(7);
  for (char& c : data) c = static_cast<char>(gen());
  dir.Write("up.bin", data);
  station.Write("down.bin", data);
  std::string config =
      e2e::DosText({"StartParamSet:ON", "MYCALL N0NODE-1", "ECHO OFF", "AUTOLF OFF"});
  for (std::string_view more = argc == 4 ? argv[3] : ""; !more.empty();) {
    const std::size_t comma = more.find(',');
    config += std::string(more.substr(0, comma)) + "\r\n";
    more = comma == std::string_view::npos ? "" : more.substr(comma + 1);
  }
  dir.Write("VEXAL.CFG", config + "*** END\r\n");
  const std::string line =
      kind == "axudp"
          ? "axudp:127.0.0.1:" + peers.Port("AXUDP_PEER") + "," + peers.Port("AXUDP_LOCAL")
          : "kiss+tcp:127.0.0.1:" + peers.Port("KISS");
  double connect = 0, up = 0, down = 0;
  long idleMain = -1, idleWorker = -1;
  e2e::ScreenSession s;
  const bool ok = [&] {
    if (!s.Start(e2e::VexalLaunch(dir, {"1"}, line))) return Fail(s, "no start");
    if (!s.WaitForText("AUTOLF was", e2e::Anywhere(), Millis(30000))) return Fail(s, "no TNC");
    sleep(1);
    Clock::time_point t = Clock::now();
    s.Type("C REMOTE\r");
    if (!s.WaitForText("*** CONNECTED to REMOTE", e2e::Anywhere(), Millis(60000))) {
      return Fail(s, "no connect");
    }
    connect = Since(t);
    if (!s.WaitForText("Type HELP", e2e::Anywhere(), Millis(60000))) return Fail(s, "no hello");
    sleep(1);
    const long mainBefore = Switches(s.Pid(), true);
    const long workerBefore = Switches(s.Pid(), false);
    sleep(20);
    idleMain = Switches(s.Pid(), true) - mainBefore;
    idleWorker = Switches(s.Pid(), false) - workerBefore;
    s.Type(e2e::keys::kEsc);
    if (!s.WaitForText(e2e::kCommandPrompt)) return Fail(s, "no command prompt");
    s.Type("Y\r");
    if (!s.WaitForText(e2e::kYappPrompt)) return Fail(s, "no YAPP prompt");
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
    return dir.Read("got.bin") == data && e2e::FileText(station.File("up.bin")) == data;
  }();
  std::printf(
      "%-5s: connect %.3f s, YAPP %zu bytes up %.2f s (%.0f B/s), down %.2f s (%.0f B/s), "
      "wake-ups in 20 s idle connected: terminal %ld, built-in TNC %ld%s\n",
      kind.c_str(), connect, bytes, up, up > 0 ? bytes / up : 0.0, down,
      down > 0 ? bytes / down : 0.0, idleMain, idleWorker, ok ? "" : " FAILED");
  return ok ? 0 : 1;
}
