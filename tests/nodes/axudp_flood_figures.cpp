// axudp_flood_figures: the built terminal's memory and answer under a
// datagram flood from its AXUDP peer's own address: random bytes, good
// frames for other stations, and frames for MYCALL of every length (UI and
// I frames, SABMs). The program is the peer (a socket on the port the
// terminal's line names) and floods for SECONDS, bounded; then the
// terminal's resident memory before and after, how many datagrams were
// sent, and how long the TNC took to answer a command typed after (Ctrl-C
// first: the flood's SABMs connect it, and a connected TNC converses), with
// what the flood's I frames brought still to be shown before the answer.
//
// usage: axudp_flood_figures SECONDS
// (FLOOD_KINDS=2 leaves out the frames for MYCALL: random bytes and frames
// for others only)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ax25/axudp.h"
#include "ax25/frame.h"
#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Millis;

long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  }
  return -1;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// One datagram of the flood, by kind.
std::vector<std::uint8_t> Datagram(std::mt19937& gen, int kind, std::size_t length) {
  if (kind == 0) {
    std::vector<std::uint8_t> d(length % 400);
    for (auto& b : d) b = static_cast<std::uint8_t>(gen());
    return d;
  }
  ax25::Frame f;
  ax25::ParseAddress(kind == 1 ? "OTHER" : "N0NODE-1", f.destination);
  ax25::ParseAddress("REMOTE", f.source);
  const ax25::FrameType types[] = {ax25::FrameType::kUi, ax25::FrameType::kI,
                                   ax25::FrameType::kSabm, ax25::FrameType::kRr};
  f.type = types[gen() % 4];
  f.ns = static_cast<std::uint8_t>(gen() % 8);
  f.nr = static_cast<std::uint8_t>(gen() % 8);
  f.infoLength = ax25::CarriesInfo(f.type) ? length % (ax25::kMaxInfo + 1) : 0;
  for (std::size_t i = 0; i < f.infoLength; ++i) f.info[i] = static_cast<std::uint8_t>(gen());
  std::array<std::uint8_t, ax25::kMaxFrameBytes> bytes;
  const std::size_t n = ax25::EncodeFrame(f, ax25::Modulo::k8, bytes.data());
  std::vector<std::uint8_t> d(n + ax25::kFcsBytes);
  ax25::AxudpEncode(bytes.data(), n, d.data());
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: axudp_flood_figures SECONDS\n");
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  const long kinds = std::getenv("FLOOD_KINDS") ? std::atol(std::getenv("FLOOD_KINDS")) : 3;
  const int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const std::uint16_t local = BoundPort(probe);
  close(probe);
  e2e::TempDir dir;
  dir.Write("VEXAL.CFG", e2e::DosText({"StartParamSet:ON", "MYCALL N0NODE-1", "ECHO OFF",
                                        "AUTOLF OFF", "*** END"}));
  e2e::ScreenSession s;
  const std::string line =
      "axudp:127.0.0.1:" + std::to_string(BoundPort(peer)) + "," + std::to_string(local);
  if (!s.Start(e2e::VexalLaunch(dir, {"1"}, line)) ||
      !s.WaitForText("AUTOLF was", e2e::Anywhere(), Millis(30000))) {
    std::fprintf(stderr, "no terminal\n%s\n", s.Report().c_str());
    return 1;
  }
  sleep(1);
  const long before = RssKb(s.Pid());
  sockaddr_in to = a;
  to.sin_port = htons(local);
  std::mt19937 gen(1);
  long sent = 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    for (int i = 0; i < 256; ++i) {
      const auto d = Datagram(gen, static_cast<int>(sent % kinds), static_cast<std::size_t>(gen()));
      sendto(peer, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      ++sent;
    }
    // The screen is read as a person's terminal reads it, or the terminal
    // would wait for its screen instead of the line.
    s.Pump();
  }
  const long after = RssKb(s.Pid());
  const Clock::time_point t = Clock::now();
  // The flood's SABMs connect the TNC, which then converses: Ctrl-C first.
  s.Type("\x03\rMYCALL N0NODE-2\r");
  const bool answered = s.WaitForText("MYCALL was N0NODE-1", e2e::Anywhere(), Millis(30000));
  const double answer = std::chrono::duration<double>(Clock::now() - t).count();
  const long settled = RssKb(s.Pid());
  if (!answered) std::fprintf(stderr, "%s\n", s.Report().c_str());
  std::printf(
      "flood %d s, %ld datagrams from the peer's address: terminal RSS %ld kB before, %ld kB "
      "at the end, %ld kB after; MYCALL answered %s in %.3f s\n",
      seconds, sent, before, after, settled, answered ? "" : "NOT", answer);
  return answered ? 0 : 1;
}
