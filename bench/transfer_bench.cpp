// Whole-program figures of the terminal's transfers, for tools/bench-yapp.
// The built terminal runs on a pty read through the screen harness; its line
// is a TCP connection to a peer of this program, which sees when each byte
// passed.
//
//   transfer_bench yapp RATE BYTES   YAPP upload to the simulated station
//                                    through a timing relay: payload rate
//                                    from the first data packet to the
//                                    answer to EF. RATE is the radio link's
//                                    (8 bits a byte, no framing of its own).
//   transfer_bench line RATE BYTES   YAPP upload to the simulated station
//                                    (unlimited radio) through a relay that
//                                    takes the terminal's bytes no faster
//                                    than a serial line of RATE (10 bits a
//                                    byte, a small receive buffer): payload
//                                    rate against the line's capacity, then
//                                    a second upload cancelled with ESC: the
//                                    time from the key to the CN on the line
//   transfer_bench yappc RATE BYTES  YAPP upload to the simulated station
//                                    plain and with YAPP-C checksums, one
//                                    after the other: both payload rates;
//                                    then an upload the station resumes from
//                                    a part it holds: the data bytes sent
//                                    against those after the resume point.
//   transfer_bench text RATE BYTES   text upload to a peer that reads no
//                                    faster than a serial line of RATE
//                                    (10 bits a byte): line rate from the
//                                    first byte to the last line read.
//   transfer_bench cpu RATE BYTES    the terminal's CPU over a YAPP upload of
//                                    BYTES to the simulated station and over
//                                    the download of the same file from it,
//                                    one after the other on one line (a radio
//                                    link of RATE): both, and their ratio.
//   transfer_bench idle SECONDS      CPU of the selector waiting for a key, of
//                                    an upload and a download waiting for a
//                                    silent station
//   transfer_bench latency SAMPLES   one byte from a pty line to the screen
//                                    while the terminal sits idle
//
// RATE 0 means no limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/screen_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::At;
using e2e::AtRow;
using e2e::Millis;
namespace keys = e2e::keys;

constexpr std::string_view kCommandPrompt = "CMD : Q,T,F,Y,M,Help >";
constexpr std::string_view kYappPrompt = "YAPP: U,D,C,T,Help >";
constexpr std::string_view kFilePrompt = "FILE: U,D,C,T,Help >";
constexpr std::string_view kKeyHelp = "Cursor Key  Up:";
constexpr std::string_view kLastLine = "END OF THE UPLOAD";
constexpr std::size_t kDataPacket = 256;
constexpr std::size_t kPacketOverhead = 2;
// What the relay lets through at once after a pause, as time on its line.
constexpr double kRelayCatchUpSeconds = 0.1;
constexpr Millis kLongWait{900000};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A free TCP port on the loopback, for the simulator to listen on.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// CPU nanoseconds a process has used so far.
long long CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

// Relays one connection between the terminal and the simulator and keeps
// every block it passed with the time it passed. A side is read only when
// what it sent before has been passed on, so the simulator's flow control
// reaches the terminal unchanged.
class TimedRelay {
 public:
  struct Block {
    Clock::time_point at;
    bool up;  // terminal to TNC
    std::string bytes;
  };

  // upBytesPerSecond > 0: the terminal's bytes are taken no faster, through
  // a receive buffer about the size of a serial driver's.
  bool Listen(double upBytesPerSecond = 0) {
    upRate_ = upBytesPerSecond;
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (upRate_ > 0) {
      const int small = 2048;
      setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    if (listen(listen_, 1) != 0) return false;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    return true;
  }
  int Port() const { return port_; }
  void Run(int upstreamPort) { thread_ = std::thread([this, upstreamPort] { Loop(upstreamPort); }); }
  ~TimedRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }
  std::vector<Block> Blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
  }

 private:
  static int Connect(int port) {
    for (int tries = 0; tries < 500; ++tries) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
      close(s);
      std::this_thread::sleep_for(Millis(10));
    }
    return -1;
  }

  void Loop(int upstreamPort) {
    int terminal = -1;
    while (!stop_ && terminal < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) terminal = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (terminal < 0) return;
    const int tnc = Connect(upstreamPort);
    if (tnc < 0) {
      close(terminal);
      return;
    }
    const int fds[2] = {terminal, tnc};
    std::string pending[2];  // bytes read from side i, not yet written to the other
    char buffer[65536];
    double budget = 0;
    auto last = Clock::now();
    while (!stop_) {
      std::size_t upWant = sizeof buffer;
      if (upRate_ > 0) {
        // As LineSink: a tenth of a second is made up after a late wake-up.
        const auto now = Clock::now();
        budget = std::min(budget + upRate_ * Seconds(now - last), upRate_ * kRelayCatchUpSeconds);
        last = now;
        upWant = budget < 1 ? 0 : std::min(upWant, static_cast<std::size_t>(budget));
      }
      pollfd p[2];
      for (int i = 0; i < 2; ++i) {
        const bool read = pending[i].empty() && (i != 0 || upWant > 0);
        p[i] = {fds[i], static_cast<short>(read ? POLLIN : 0), 0};
        if (!pending[1 - i].empty()) p[i].events |= POLLOUT;
      }
      if (poll(p, 2, upWant == 0 ? 1 : 100) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & POLLOUT) && !pending[1 - i].empty()) {
          const ssize_t n = send(fds[i], pending[1 - i].data(), pending[1 - i].size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n > 0) pending[1 - i].erase(0, static_cast<std::size_t>(n));
        }
        if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = recv(fds[i], buffer, i == 0 ? upWant : sizeof buffer, MSG_DONTWAIT);
          if (n <= 0) {
            closed = true;
            continue;
          }
          if (i == 0) budget -= static_cast<double>(n);
          pending[i].assign(buffer, static_cast<std::size_t>(n));
          std::lock_guard<std::mutex> lock(mutex_);
          blocks_.push_back({Clock::now(), i == 0, pending[i]});
        }
      }
      if (closed) break;
    }
    close(terminal);
    close(tnc);
  }

  int listen_ = -1;
  int port_ = 0;
  double upRate_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Block> blocks_;
};

// The simulator, listening for the relay, and the terminal behind the relay,
// each in a directory of its own.
class Rig {
 public:
  // lineBytesPerSecond: the relay is a serial line of that speed (0: none).
  Rig(std::uint32_t rate, const std::vector<std::string>& stationOptions,
      double lineBytesPerSecond = 0) {
    const int simPort = FreePort();
    std::vector<std::string> args{TNCSIM_BIN,
                                  "--listen",
                                  std::to_string(simPort),
                                  "--rate=" + std::to_string(rate),
                                  "--dir=" + station.Path(),
                                  "--log=" + LogPath()};
    args.insert(args.end(), stationOptions.begin(), stationOptions.end());
    sim_ = fork();
    if (sim_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ok_ = relay.Listen(lineBytesPerSecond);
    relay.Run(simPort);
  }
  ~Rig() {
    if (sim_ > 0) {
      kill(sim_, SIGTERM);
      waitpid(sim_, nullptr, 0);
    }
  }

  std::string LogPath() const { return station.File("tncsim.log"); }

  // The terminal at the TNC's prompt, connected to the station.
  bool StartConnected() {
    if (!ok_) return false;
    dir.Write("VEXAL.CFG", e2e::DosText({"StartParamSet:ON", "ECHO OFF", "*** END"}));
    e2e::Launch launch;
    launch.program = VEXAL_BIN;
    launch.args = vexalOptions;
    launch.args.push_back("1");
    launch.cwd = dir.Path();
    launch.env = {"COMLINES=tcp:127.0.0.1:" + std::to_string(relay.Port()), "INT14", "COMSPEC"};
    return screen.Start(launch) && screen.WaitForText("cmd:") &&
           (screen.Type("C REMOTE\r"), screen.WaitForText("*** CONNECTED to REMOTE")) &&
           screen.WaitForText("REMOTE here, a simulated station.");
  }
  bool OpenMenu(std::string_view letter, std::string_view prompt) {
    screen.Type(keys::kEsc);
    if (!screen.WaitForText(kCommandPrompt)) return false;
    screen.Type(std::string(letter) + "\r");
    return static_cast<bool>(screen.WaitForText(prompt));
  }
  // CPU share of a core the terminal used over the next `seconds`, reading
  // its screen meanwhile.
  double CpuOver(double seconds) {
    const long long before = CpuNs(screen.Pid());
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    (void)screen.WaitUntil([&] { return Clock::now() >= end; }, "the measuring time",
                           Millis(static_cast<long>(seconds * 1000) + 1000));
    return 100.0 * static_cast<double>(CpuNs(screen.Pid()) - before) / (seconds * 1e9);
  }

  e2e::TempDir dir;
  e2e::TempDir station;
  TimedRelay relay;
  e2e::ScreenSession screen;
  // Before the port on the terminal's command line (--yappc).
  std::vector<std::string> vexalOptions;

 private:
  pid_t sim_ = -1;
  bool ok_ = false;
};

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(12345);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Air bytes per second of the link, or 0 for an unlimited one.
double LinkBytesPerSecond(std::uint32_t rate) { return rate / 8.0; }

// With BENCH_TRACE set, every block the relay passed: seconds, direction, size.
void Trace(const std::vector<TimedRelay::Block>& blocks) {
  const char* path = std::getenv("BENCH_TRACE");
  if (!path || blocks.empty()) return;
  std::ofstream out(path);
  for (const TimedRelay::Block& b : blocks) {
    out << Seconds(b.at - blocks.front().at) << (b.up ? " up " : " down ") << b.bytes.size() << "\n";
  }
}

int Fail(const char* what, const e2e::ScreenSession& screen) {
  std::fprintf(stderr, "failed: %s\n%s\n", what, screen.Report().c_str());
  return 1;
}

int YappUpload(std::uint32_t rate, std::size_t size) {
  Rig rig(rate, {});
  rig.dir.Write("up.bin", RandomBytes(size));
  if (!rig.StartConnected()) return Fail("connect", rig.screen);
  if (!rig.OpenMenu("Y", kYappPrompt)) return Fail("YAPP menu", rig.screen);
  const long long cpuBefore = CpuNs(rig.screen.Pid());
  const auto began = Clock::now();
  rig.screen.Type("U up.bin\r");
  if (!rig.screen.WaitForText("Up Load OK !", At(14, 25), kLongWait)) {
    return Fail("upload", rig.screen);
  }
  const double cpu = static_cast<double>(CpuNs(rig.screen.Pid()) - cpuBefore) /
                     (Seconds(Clock::now() - began) * 1e9) * 100;

  // RF ends the handshakes; the first block from the terminal after it starts
  // the data; AF, the answer to EF, ends it.
  Clock::time_point rf{}, firstData{}, lastUp{}, af{};
  std::size_t upBytes = 0;
  std::string down;
  const std::vector<TimedRelay::Block> blocks = rig.relay.Blocks();
  Trace(blocks);
  for (const TimedRelay::Block& b : blocks) {
    if (b.at < began) continue;
    if (!b.up) {
      down += b.bytes;
      if (rf == Clock::time_point{} && down.find("\x06\x02") != std::string::npos) {
        rf = b.at;
        down.clear();
      } else if (firstData != Clock::time_point{} && down.find("\x06\x03") != std::string::npos) {
        af = b.at;
        break;
      }
    } else if (rf != Clock::time_point{}) {
      if (firstData == Clock::time_point{}) firstData = b.at;
      lastUp = b.at;
      upBytes += b.bytes.size();
    }
  }
  if (af == Clock::time_point{}) return Fail("no RF, data and AF seen on the line", rig.screen);
  const double seconds = Seconds(af - firstData);
  const std::size_t packets = (size + kDataPacket - 1) / kDataPacket;
  const double payloadRate = static_cast<double>(size) / seconds;
  std::printf("YAPP upload of %zu bytes, link %u bit/s\n", size, rate);
  std::printf("  first data packet to AF  %10.3f s  (%zu bytes from the terminal, %zu packets)\n",
              seconds, upBytes, packets);
  std::printf("  payload rate             %10.1f bytes/s\n", payloadRate);
  // How fast the terminal itself put the packets on its line.
  std::printf("  terminal's sending rate  %10.1f bytes/s  (first data packet to EF leaving it, %.3f s)\n",
              static_cast<double>(size) / Seconds(lastUp - firstData), Seconds(lastUp - firstData));
  if (rate > 0) {
    const double capacity = LinkBytesPerSecond(rate) * kDataPacket / (kDataPacket + kPacketOverhead);
    std::printf("  payload capacity         %10.1f bytes/s  (%u/8 bytes/s, 2 of every 258 bytes header)\n",
                capacity, rate);
    std::printf("  fraction of capacity     %10.2f %%\n", 100 * payloadRate / capacity);
  }
  std::printf("  terminal CPU             %10.2f %% of a core over the whole transfer\n", cpu);
  return 0;
}

bool PollUntil(e2e::ScreenSession& screen, const std::function<bool()>& done, Millis timeout);

// The terminal's CPU time (seconds of a core) and the wall time of one
// transfer typed at the YAPP prompt, until its result shows.
bool TimeTransfer(Rig& rig, const std::string& command, std::string_view result, double& cpu,
                  double& wall) {
  const long long before = CpuNs(rig.screen.Pid());
  const auto began = Clock::now();
  rig.screen.Type(command);
  if (!rig.screen.WaitForText(result, At(14, 25), kLongWait)) return false;
  wall = Seconds(Clock::now() - began);
  cpu = static_cast<double>(CpuNs(rig.screen.Pid()) - before) / 1e9;
  return static_cast<bool>(rig.screen.WaitForText(kYappPrompt, AtRow(2), Millis(30000)));
}

int UploadAgainstDownloadCpu(std::uint32_t rate, std::size_t size) {
  Rig rig(rate, {});
  rig.dir.Write("up.bin", RandomBytes(size));
  if (!rig.StartConnected()) return Fail("connect", rig.screen);
  if (!rig.OpenMenu("Y", kYappPrompt)) return Fail("YAPP menu", rig.screen);
  double upCpu = 0, upWall = 0, downCpu = 0, downWall = 0;
  if (!TimeTransfer(rig, "U up.bin\r", "Up Load OK !", upCpu, upWall)) {
    return Fail("upload", rig.screen);
  }
  // The station sends back what it got.
  rig.screen.Type("T\r");
  rig.screen.Type("GET up.bin\r");
  if (!rig.screen.WaitForText("Start your download now.")) return Fail("GET", rig.screen);
  if (!rig.OpenMenu("Y", kYappPrompt)) return Fail("YAPP menu", rig.screen);
  if (!TimeTransfer(rig, "D got.bin\r", "Down Load OK !", downCpu, downWall)) {
    return Fail("download", rig.screen);
  }
  std::printf("YAPP upload and download of %zu bytes, link %u bit/s\n", size, rate);
  std::printf("  upload    %8.3f s CPU in %8.3f s  %6.2f %% of a core\n", upCpu, upWall,
              100 * upCpu / upWall);
  std::printf("  download  %8.3f s CPU in %8.3f s  %6.2f %% of a core\n", downCpu, downWall,
              100 * downCpu / downWall);
  std::printf("  upload CPU / download CPU  %6.2f\n", upCpu / downCpu);
  return 0;
}

// One upload of up.bin as the relay saw it: from the first block the
// terminal sent after the station's answer to its header to the station's
// AF, and the data bytes the terminal sent in between.
struct TimedUpload {
  double seconds = 0;
  std::size_t payload = 0;  // data bytes in the DT packets
  std::size_t packets = 0;
};

bool TimeUpload(Rig& rig, std::string_view answer, bool sums, TimedUpload& out) {
  if (!rig.StartConnected() || !rig.OpenMenu("Y", kYappPrompt)) return false;
  const auto began = Clock::now();
  rig.screen.Type("U up.bin\r");
  if (!rig.screen.WaitForText("Up Load OK !", At(14, 25), kLongWait)) return false;
  Clock::time_point answered{}, firstData{}, af{};
  std::string down, up;
  for (const TimedRelay::Block& b : rig.relay.Blocks()) {
    if (b.at < began) continue;
    if (!b.up) {
      down += b.bytes;
      if (answered == Clock::time_point{} && down.find(answer) != std::string::npos) {
        answered = b.at;
        down.clear();
      } else if (firstData != Clock::time_point{} && down.find("\x06\x03") != std::string::npos) {
        af = b.at;
        break;
      }
    } else if (answered != Clock::time_point{}) {
      if (firstData == Clock::time_point{}) firstData = b.at;
      up += b.bytes;
    }
  }
  if (af == Clock::time_point{}) return false;
  out.seconds = Seconds(af - firstData);
  // The data packets up to EF: 02, the length (0 for 256), data, the sum.
  for (std::size_t at = 0; at + 2 <= up.size() && up[at] == 0x02;) {
    const std::size_t n = up[at + 1] == 0 ? kDataPacket : static_cast<unsigned char>(up[at + 1]);
    out.payload += n;
    ++out.packets;
    at += 2 + n + (sums ? 1 : 0);
  }
  return true;
}

// Plain and YAPP-C uploads of the same file on the same link, then a resume.
int YappCUpload(std::uint32_t rate, std::size_t size) {
  const std::string data = RandomBytes(size);
  const struct {
    const char* what;
    std::vector<std::string> station;
    std::vector<std::string> terminal;
    std::string answer;
    bool sums;
  } runs[] = {
      {"plain YAPP", {}, {}, "\x06\x02", false},
      {"YAPP-C, checksums", {"--yappc"}, {"--yappc"}, "\x06\x06", true},
  };
  double rates[2] = {0, 0};
  std::printf("YAPP upload of %zu bytes, link %u bit/s, plain and with checksums\n", size, rate);
  for (int i = 0; i < 2; ++i) {
    Rig rig(rate, runs[i].station);
    rig.vexalOptions = runs[i].terminal;
    rig.dir.Write("up.bin", data);
    TimedUpload t;
    if (!TimeUpload(rig, runs[i].answer, runs[i].sums, t)) return Fail(runs[i].what, rig.screen);
    rates[i] = static_cast<double>(t.payload) / t.seconds;
    std::printf("  %-20s first data to AF %9.3f s  payload rate %9.1f bytes/s  (%zu packets)\n",
                runs[i].what, t.seconds, rates[i], t.packets);
  }
  std::printf("  checksums cost         %9.2f %% of the plain payload rate (1 byte in 259 is %.2f %%)\n",
              100 * (rates[0] - rates[1]) / rates[0], 100.0 / 259);

  // The station holds the first 40 % from an earlier try and answers RE.
  const std::size_t from = size * 2 / 5;
  Rig rig(rate, {"--yappc", "--answer-re"});
  rig.vexalOptions = {"--yappc"};
  rig.dir.Write("up.bin", data);
  rig.station.Write(".up.bin.part", data.substr(0, from));
  std::string re("\x15", 1);
  const std::string body = std::string("R\0", 2) + std::to_string(from) + std::string("\0C\0", 3);
  re += static_cast<char>(body.size());
  re += body;
  TimedUpload t;
  if (!TimeUpload(rig, re, true, t)) return Fail("resumed upload", rig.screen);
  const bool whole = PollUntil(rig.screen, [&] { return rig.station.Read("up.bin") == data; }, Millis(10000));
  std::printf("  resumed at byte %zu: %zu data bytes sent, %zu after the resume point, %zu twice  (%s)\n",
              from, t.payload, size - from, t.payload - std::min(t.payload, size - from),
              whole ? "the station's file is whole" : "THE STATION'S FILE DIFFERS");
  return whole ? 0 : 1;
}

// The time at which the first packet of type `wanted` had passed the relay
// towards the TNC. The packets are read by their lengths from the first block
// at or after `from`, which begins one (or from the first `startAt` there,
// past the TNC commands before a transfer), so bytes inside a data packet (a
// 03 01 among random data) are never taken for a packet.
bool PacketPassedUp(const std::vector<TimedRelay::Block>& blocks, std::uint8_t wanted,
                    Clock::time_point from, bool sums, Clock::time_point& at,
                    std::string_view startAt = {}) {
  std::string up;
  std::vector<std::pair<std::size_t, Clock::time_point>> ends;  // where each block ends
  for (const TimedRelay::Block& b : blocks) {
    if (b.at < from || !b.up) continue;
    up += b.bytes;
    ends.emplace_back(up.size(), b.at);
  }
  std::size_t pos = startAt.empty() ? 0 : up.find(startAt);
  while (pos != std::string::npos && pos + 2 <= up.size()) {
    const auto type = static_cast<std::uint8_t>(up[pos]);
    const auto second = static_cast<std::uint8_t>(up[pos + 1]);
    std::size_t length = 2;
    switch (type) {
      case 0x02: length += (second == 0 ? kDataPacket : second) + (sums ? 1 : 0); break;  // DT
      case 0x01: case 0x15: case 0x18: length += second; break;  // HD, NR, CN
      case 0x03: case 0x04: case 0x05: case 0x06: break;         // EF, ET, SI, the answers
      default: return false;  // not at a packet: nothing can be read by lengths
    }
    if (pos + length > up.size()) return false;
    if (type == wanted) {
      for (const auto& [end, time] : ends) {
        if (end >= pos + length) {
          at = time;
          return true;
        }
      }
    }
    pos += length;
  }
  return false;
}

// RATE is a serial line's here (10 bits a byte); the radio is unlimited.
int YappOverLine(std::uint32_t rate, std::size_t size) {
  const double lineBytesPerSecond = rate / 10.0;
  Rig rig(0, {}, lineBytesPerSecond);
  rig.dir.Write("up.bin", RandomBytes(size));
  if (!rig.StartConnected()) return Fail("connect", rig.screen);
  if (!rig.OpenMenu("Y", kYappPrompt)) return Fail("YAPP menu", rig.screen);
  const auto began = Clock::now();
  rig.screen.Type("U up.bin\r");
  if (!rig.screen.WaitForText("Up Load OK !", At(14, 25), kLongWait)) {
    return Fail("upload", rig.screen);
  }
  std::vector<TimedRelay::Block> blocks = rig.relay.Blocks();
  Clock::time_point rf{}, firstData{}, ef{};
  std::string down;
  for (const TimedRelay::Block& b : blocks) {
    if (b.at < began || b.up) continue;
    down += b.bytes;
    if (down.find("\x06\x02") != std::string::npos) {
      rf = b.at;
      break;
    }
  }
  for (const TimedRelay::Block& b : blocks) {
    if (b.at > rf && b.up) {
      firstData = b.at;
      break;
    }
  }
  if (rf == Clock::time_point{} || !PacketPassedUp(blocks, 0x03, firstData, false, ef)) {
    return Fail("no RF, data and EF seen on the line", rig.screen);
  }
  // After the pause before the first data the relay lets its tenth of a
  // second of line through at once (as a serial driver's buffer would): that
  // time on the line counts too, or the rate would pass the capacity.
  const double seconds = Seconds(ef - firstData) + kRelayCatchUpSeconds;
  const double capacity = lineBytesPerSecond * kDataPacket / (kDataPacket + kPacketOverhead);
  std::printf("YAPP upload of %zu bytes over a %u bit/s serial line\n", size, rate);
  std::printf("  first data packet to EF on the line  %10.3f s\n", seconds);
  std::printf("  payload rate                         %10.1f bytes/s\n", size / seconds);
  std::printf("  payload capacity                     %10.1f bytes/s  (%u/10 bytes/s, 2 of every 258 header)\n",
              capacity, rate);
  std::printf("  fraction of capacity                 %10.2f %%\n", 100 * size / seconds / capacity);

  // The same file again, cancelled after a few seconds of data.
  if (!rig.screen.WaitForText(kYappPrompt, AtRow(2), Millis(30000))) {
    return Fail("prompt after the upload", rig.screen);
  }
  const auto second = Clock::now();
  rig.screen.Type("U up.bin\r");
  if (!rig.screen.WaitForText("SendData", At(11, 26), kLongWait)) return Fail("second upload", rig.screen);
  (void)rig.screen.WaitUntil([] { return false; }, "", Millis(3000));
  const auto esc = Clock::now();
  rig.screen.Type(keys::kEsc);
  Clock::time_point cn{};
  // The second upload's packets from its SI on, up to the CN.
  if (!PollUntil(rig.screen,
                 [&] {
                   return PacketPassedUp(rig.relay.Blocks(), 0x18, second, false, cn,
                                         std::string_view("\x05\x01", 2));
                 },
                 Millis(60000))) {
    return Fail("no CN on the line", rig.screen);
  }
  std::printf("  ESC to CN on the line                %10.3f s\n", Seconds(cn - esc));
  return 0;
}

// A peer that reads the terminal's line as fast as it can, or no faster than
// `bytesPerSecond` when that is set (a serial line of that rate), and keeps
// what it read with the time.
class LineSink {
 public:
  explicit LineSink(double bytesPerSecond) : rate_(bytesPerSecond) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ok_ = bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (ok_) thread_ = std::thread([this] { Loop(); });
  }
  ~LineSink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  bool Ok() const { return ok_; }
  int Port() const { return port_; }
  // When `text` had been read in full, counting only bytes read after `from`;
  // also the time of the first of those bytes and how many there were.
  bool Find(std::string_view text, Clock::time_point from, Clock::time_point& first,
            Clock::time_point& found, std::size_t& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string seen;
    bool any = false;
    for (const TimedRelay::Block& b : blocks_) {
      if (b.at < from) continue;
      if (!any) first = b.at;
      any = true;
      seen += b.bytes;
      if (seen.find(text) != std::string::npos) {
        found = b.at;
        bytes = seen.size();
        return true;
      }
    }
    return false;
  }

 private:
  void Loop() {
    int line = -1;
    while (!stop_ && line < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) line = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    char buffer[65536];
    double budget = 0;
    auto last = Clock::now();
    while (!stop_ && line >= 0) {
      std::size_t want = sizeof buffer;
      if (rate_ > 0) {
        const auto now = Clock::now();
        // Up to a tenth of a second of the line is made up after a late
        // wake-up, as a receiver's buffer would.
        budget = std::min(budget + rate_ * Seconds(now - last), rate_ * kRelayCatchUpSeconds);
        last = now;
        if (budget < 1) {
          std::this_thread::sleep_for(Millis(1));
          continue;
        }
        want = std::min(want, static_cast<std::size_t>(budget));
      }
      pollfd p{line, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(line, buffer, want, MSG_DONTWAIT);
      if (n <= 0) break;
      budget -= static_cast<double>(n);
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back({Clock::now(), true, std::string(buffer, static_cast<std::size_t>(n))});
    }
    if (line >= 0) close(line);
  }

  double rate_;
  int listen_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<TimedRelay::Block> blocks_;
};

// Waits for a condition that the screen does not show, reading the screen
// meanwhile in short slices.
bool PollUntil(e2e::ScreenSession& screen, const std::function<bool()>& done, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (screen.WaitUntil(done, "", Millis(20))) return true;
    if (screen.ExitCode()) return false;
  }
  return false;
}

// RATE here is a serial line's: 10 bits per byte with start and stop bits.
int TextUpload(std::uint32_t rate, std::size_t size) {
  const double lineBytesPerSecond = rate / 10.0;
  LineSink sink(lineBytesPerSecond);
  e2e::TempDir dir;
  e2e::ScreenSession screen;
  // Lines of 60 characters, numbered, then a last line to wait for.
  std::string file;
  std::size_t lineBytes = 0;
  for (int n = 0; file.size() < size; ++n) {
    char line[96];
    std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog 0123456789", n);
    file += std::string(line) + "\r\n";
    lineBytes += std::string_view(line).size() + 1;
  }
  file += std::string(kLastLine) + "\r\n";
  lineBytes += kLastLine.size() + 1;
  dir.Write("up.txt", file);
  dir.Write("VEXAL.CFG", e2e::DosText({"# defaults"}));
  e2e::Launch launch;
  launch.program = VEXAL_BIN;
  launch.args = {"1"};
  launch.cwd = dir.Path();
  launch.env = {"COMLINES=tcp:127.0.0.1:" + std::to_string(sink.Port()), "INT14", "COMSPEC"};
  if (!sink.Ok() || !screen.Start(launch) || !screen.WaitForText("Hit [ESC]")) {
    return Fail("start", screen);
  }
  screen.Type(keys::kEsc);
  if (!screen.WaitForText(kCommandPrompt)) return Fail("command mode", screen);
  screen.Type("F\r");
  if (!screen.WaitForText(kFilePrompt)) return Fail("FILE menu", screen);
  const long long cpuBefore = CpuNs(screen.Pid());
  const auto began = Clock::now();
  screen.Type("U up.txt\r");
  Clock::time_point first{}, last{};
  std::size_t bytes = 0;
  const std::string end = std::string(kLastLine) + "\r";
  if (!PollUntil(screen, [&] { return sink.Find(end, began, first, last, bytes); }, kLongWait)) {
    return Fail("upload", screen);
  }
  const double cpu = static_cast<double>(CpuNs(screen.Pid()) - cpuBefore) /
                     (Seconds(Clock::now() - began) * 1e9) * 100;
  const double seconds = Seconds(last - first);
  const double lineRate = static_cast<double>(bytes) / seconds;
  std::printf("text upload of %zu bytes of file, %zu bytes on the line (%zu read), line %u bit/s\n",
              file.size(), lineBytes, bytes, rate);
  std::printf("  first byte to last line at the peer  %10.3f s\n", seconds);
  std::printf("  line rate                            %10.1f bytes/s\n", lineRate);
  if (rate > 0) {
    std::printf("  fraction of the line's %5.0f bytes/s  %10.2f %%\n", lineBytesPerSecond,
                100 * lineRate / lineBytesPerSecond);
  }
  std::printf("  terminal CPU                         %10.2f %% of a core\n", cpu);
  return 0;
}

int Idle(double seconds) {
  std::printf("terminal CPU while waiting, %.0f s each\n", seconds);
  {
    Rig rig(0, {});
    if (!rig.StartConnected()) return Fail("connect", rig.screen);
    if (!rig.OpenMenu("F", kFilePrompt)) return Fail("FILE menu", rig.screen);
    rig.screen.Type("U\r");
    if (!rig.screen.WaitForText(kKeyHelp, AtRow(24))) return Fail("selector", rig.screen);
    rig.CpuOver(1);
    std::printf("  selector waiting for a key             %8.4f %% of a core\n", rig.CpuOver(seconds));
  }
  {
    // SendInit waits 20 s for each of its seven SI.
    Rig rig(0, {"--silent"});
    rig.dir.Write("up.bin", RandomBytes(1000));
    if (!rig.StartConnected()) return Fail("connect", rig.screen);
    if (!rig.OpenMenu("Y", kYappPrompt)) return Fail("YAPP menu", rig.screen);
    rig.screen.Type("U up.bin\r");
    if (!rig.screen.WaitForText("SendInit", At(11, 26))) return Fail("upload", rig.screen);
    rig.CpuOver(1);
    std::printf("  upload waiting for a silent station    %8.4f %% of a core\n", rig.CpuOver(seconds));
  }
  {
    // RcvWait waits 120 s for an SI that nobody sends; measured for 20 s of it.
    Rig rig(0, {"--silent"});
    if (!rig.StartConnected()) return Fail("connect", rig.screen);
    if (!rig.OpenMenu("Y", kYappPrompt)) return Fail("YAPP menu", rig.screen);
    rig.screen.Type("D got.bin\r");
    if (!rig.screen.WaitForText("RcvWait", At(11, 26))) return Fail("download", rig.screen);
    rig.CpuOver(1);
    std::printf("  download waiting 120 s for an SI (20 s) %7.4f %% of a core\n", rig.CpuOver(20));
  }
  return 0;
}

// How long one byte from the TNC takes to reach the screen while the
// terminal sits idle in its loop: the line is a pty pair, the screen the
// harness's pty; each byte is written after a quiet pause, so the terminal is
// asleep in its idle wait when it comes.
int Latency(int samples) {
  e2e::TempDir dir;
  dir.Write("VEXAL.CFG", e2e::DosText({"# defaults"}));
  e2e::PtyLine line;
  e2e::ScreenSession screen;
  e2e::Launch launch;
  launch.program = VEXAL_BIN;
  launch.args = {"1"};
  launch.cwd = dir.Path();
  launch.env = {"COMLINES=" + line.Path(), "INT14", "COMSPEC"};
  if (!line.Ok() || !screen.Start(launch) || !screen.WaitForText("Hit [ESC]")) {
    return Fail("start", screen);
  }
  line.Drain(Millis(300));
  std::vector<double> micros;
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(Millis(20));
    screen.Pump();
    const std::size_t before = screen.Raw().size();
    const char byte = static_cast<char>('a' + i % 26);
    const auto sent = Clock::now();
    line.Write(std::string_view(&byte, 1));
    if (!screen.WaitUntil([&] { return screen.Raw().find(byte, before) != std::string::npos; },
                          "the byte on the screen", Millis(2000))) {
      return Fail("byte", screen);
    }
    micros.push_back(Seconds(Clock::now() - sent) * 1e6);
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("one received byte to the screen, idle terminal, %d samples\n", samples);
  std::printf("  median %8.1f us   p90 %8.1f us   p99 %8.1f us   max %8.1f us\n", at(0.5),
              at(0.9), at(0.99), micros.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "idle") return Idle(argc > 2 ? std::atof(argv[2]) : 10);
  if (mode == "latency") return Latency(argc > 2 ? std::atoi(argv[2]) : 200);
  if (mode == "cpu" && argc > 3) {
    return UploadAgainstDownloadCpu(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                                    static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10)));
  }
  if ((mode == "yapp" || mode == "yappc" || mode == "text" || mode == "line") && argc > 3) {
    const auto rate = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto size = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
    if (mode == "line") return YappOverLine(rate, size);
    if (mode == "yappc") return YappCUpload(rate, size);
    return mode == "yapp" ? YappUpload(rate, size) : TextUpload(rate, size);
  }
  std::fprintf(stderr,
               "usage: transfer_bench yapp|yappc|line|text RATE BYTES | idle [SECONDS] | latency [SAMPLES]\n");
  return 3;
}
