#include "radio_bench.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace radio {

namespace {

std::string Shell(const std::string& command, int& code) {
  std::string output;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    code = -1;
    return "popen failed";
  }
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
  const int status = pclose(p);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace

ax25::Micros Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<ax25::Micros>(t.tv_sec) * ax25::kMicrosPerSecond +
         static_cast<ax25::Micros>(t.tv_nsec) / 1000;
}

int ConnectLocal(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

Bench StartBench(int modem, const std::string& stationDir, int lossPercent, int seed) {
  Bench b;
  char pattern[] = "/tmp/radio-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    b.why = "no temporary directory";
    return b;
  }
  b.dir = pattern;
  int code = 0;
  const std::string channel = "RADIO_BENCH_LOSS=" + std::to_string(lossPercent) +
                              " RADIO_BENCH_SEED=" + std::to_string(seed) + " ";
  const std::string out = Shell(channel + std::string(VEXAL_SOURCE_DIR) + "/tools/radio-rig start " +
                                    b.dir + " " + AUDIO_RELAY_PATH + " " + std::to_string(modem) + " " +
                                    std::to_string(getpid()),
                                code);
  if (code != 0) {
    b.why = out;
    return b;
  }
  std::ifstream ports(b.dir + "/ports");
  std::string line;
  while (std::getline(ports, line)) {
    const std::size_t eq = line.find('=');
    const std::string name = line.substr(0, eq);
    const auto value = static_cast<std::uint16_t>(std::atoi(line.c_str() + eq + 1));
    if (name == "A_KISS") b.aKiss = value;
    if (name == "A_AGW") b.aAgw = value;
    if (name == "B_KISS") b.bKiss = value;
    if (name == "B_AGW") b.bAgw = value;
  }
  const std::string log = b.dir + "/station.log";
  const std::string start = std::string(TNCSIM_PATH) + " --agw 127.0.0.1:" +
                            std::to_string(b.bAgw) + " --call REMOTE --dir " + stationDir +
                            " --log " + log + " >" + b.dir + "/station.out 2>&1 & echo $! >" +
                            b.dir + "/station.pid";
  Shell(start, code);
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("agw-registered") != std::string::npos) {
      b.up = true;
      return b;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  b.why = "the station did not register on B's AGW port";
  return b;
}

AirTrace::AirTrace(const Bench& bench) {
  if (std::getenv("RADIO_TRACE") == nullptr) return;
  a_ = ConnectLocal(bench.aKiss);
  b_ = ConnectLocal(bench.bKiss);
  thread_ = std::thread([this] { Run(); });
}

AirTrace::~AirTrace() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (a_ >= 0) close(a_);
  if (b_ >= 0) close(b_);
}

void AirTrace::Run() {
  // Heard by A: the station's frames ("<<"); heard by B: ours (">>").
  ax25::KissDecoder heardByA, heardByB;
  std::array<std::uint8_t, 4096> buffer{};
  while (!stop_) {
    std::array<pollfd, 2> p{pollfd{a_, POLLIN, 0}, pollfd{b_, POLLIN, 0}};
    if (poll(p.data(), p.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if ((p[i].revents & POLLIN) == 0) continue;
      const ssize_t n = recv(p[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) return;
      TraceKiss(i == 0 ? heardByA : heardByB, buffer.data(), static_cast<std::size_t>(n),
                i == 0 ? "<<" : ">>");
    }
  }
}

void StopBench(const Bench& b) {
  if (b.dir.empty()) return;
  int code = 0;
  Shell(std::string(VEXAL_SOURCE_DIR) + "/tools/radio-rig stop " + b.dir, code);
  // RADIO_KEEP: the modems' logs stay, for a trace to be read against them.
  if (std::getenv("RADIO_KEEP") != nullptr) {
    std::fprintf(stderr, "the bench's logs: %s/A/log, %s/B/log\n", b.dir.c_str(), b.dir.c_str());
    return;
  }
  Shell("rm -rf " + b.dir, code);
}

}  // namespace radio
