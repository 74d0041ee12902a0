// tncsim: the simulated TNC and remote station as a program. One poll()
// loop, no threads: it moves bytes between the serial side and the
// simulator core and sleeps until the core's next event.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/version.h"
#include "platform/int14/fd_io.h"
#include "tncsim/agw_loop.h"
#include "tncsim/com_port_server.h"
#include "tnc/event_log.h"
#include "tncsim/host_io.h"
#include "tncsim/kiss_device_station.h"
#include "tncsim/sim_options.h"
#include "tncsim/simulator.h"

namespace tncsim {
namespace {

// Control channel messages on descriptor 3 (the sim line of the serial service).
constexpr char kCtlRtsOn = 'R';
constexpr char kCtlRtsOff = 'r';
constexpr char kCtlBreak = 'B';
constexpr int kControlFd = 3;

constexpr std::size_t kReadBlock = 4096;
// Output taken from the core but not yet written waits here up to this size.
constexpr std::size_t kOutputBacklog = 65536;
// Rounds of feeding and stepping per pass, so a flood cannot keep the loop
// from its descriptors.
constexpr int kFeedRounds = 64;

constexpr char kListeningOn[] = "listening on 127.0.0.1:";

bool IsSocket(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One descriptor's reads and writes: sockets without blocking by flag,
// pipes and ptys switched to non-blocking, a terminal left as it is.
struct Channel {
  int fd = -1;
  bool socket = false;

  void Attach(int descriptor) {
    fd = descriptor;
    socket = IsSocket(fd);
    if (!socket && !isatty(fd)) int14::SetNonBlocking(fd);
  }
  long Read(std::uint8_t* data, std::size_t n) const { return int14::ReadFd(fd, data, n, socket); }
  long Write(const char* data, std::size_t n) const {
    return int14::WriteOnce(fd, reinterpret_cast<const std::uint8_t*>(data), n, socket);
  }
};

class Loop {
 public:
  // control: descriptor 3 was open when the program started.
  Loop(const SimOptions& options, Simulator& sim, tnc::EventLog& log, bool control)
      : options_(options), sim_(sim), log_(log), control_(control) {}

  int Run();

 private:
  bool SetUp();
  void Accept();
  void DropClient();
  long ReadInput();
  void DrainInput(tnc::Micros now);
  void FeedPending(tnc::Micros now);
  void ReadControl(tnc::Micros now);
  void MoveOutput();
  void Apply(const ComPortItem& item, tnc::Micros now);

  const SimOptions& options_;
  Simulator& sim_;
  tnc::EventLog& log_;
  bool control_;
  Channel in_, out_;
  int controlFd_ = -1;
  int listenFd_ = -1;
  int ptySlave_ = -1;
  bool telnet_ = false;
  bool done_ = false;
  ComPortServer comPort_;
  std::vector<ComPortItem> pending_;
  std::size_t pendingAt_ = 0;
  std::string output_;
};

bool Loop::SetUp() {
  switch (options_.transport) {
    case Transport::kStdio:
      in_.Attach(STDIN_FILENO);
      out_.Attach(STDOUT_FILENO);
      if (control_) {
        controlFd_ = kControlFd;
        int14::SetNonBlocking(controlFd_);
      }
      return true;
    case Transport::kPty: {
      std::string path;
      const int master = OpenPty(path, ptySlave_);
      if (master < 0) {
        std::perror("tncsim: pty");
        return false;
      }
      in_.Attach(master);
      out_ = in_;
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      return true;
    }
    case Transport::kAgw:
    case Transport::kKiss:
      return false;  // served by RunAgwStation or RunKissStation, never by this loop
    case Transport::kListen:
    case Transport::kRfc2217: {
      std::uint16_t port = options_.port;
      listenFd_ = ListenLoopback(port);
      if (listenFd_ < 0) {
        std::perror("tncsim: listen");
        return false;
      }
      telnet_ = options_.transport == Transport::kRfc2217;
      std::printf("%s%u\n", kListeningOn, static_cast<unsigned>(port));
      std::fflush(stdout);
      return true;
    }
  }
  return false;
}

void Loop::Accept() {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (in_.fd >= 0) {
    close(fd);  // one serial line, one client
    return;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  in_.Attach(fd);
  out_ = in_;
  log_.Write("client-connected");
  if (telnet_) {
    comPort_.Reset();
    comPort_.Greeting(output_);
  }
}

void Loop::DropClient() {
  if (listenFd_ < 0) {
    done_ = true;  // standard input ended: so does the simulator
    return;
  }
  close(in_.fd);
  in_.fd = out_.fd = -1;
  pending_.clear();
  pendingAt_ = 0;
  output_.clear();
  log_.Write("client-disconnected");
}

void Loop::Apply(const ComPortItem& item, tnc::Micros now) {
  switch (item.kind) {
    case ComPortItem::Kind::kRtsOn: sim_.SetRts(true, now); break;
    case ComPortItem::Kind::kRtsOff: sim_.SetRts(false, now); break;
    case ComPortItem::Kind::kBreakOn: sim_.Break(now); break;
    case ComPortItem::Kind::kBreakOff: break;
    case ComPortItem::Kind::kRate:
      log_.Write("rate", std::to_string(item.rate));
      break;
    case ComPortItem::Kind::kFraming:
      // The simulated line carries any framing; the log shows what was asked.
      log_.Write(FramingLogText(item));
      break;
    case ComPortItem::Kind::kData: break;
  }
}

long Loop::ReadInput() {
  std::array<std::uint8_t, kReadBlock> raw;
  const long n = in_.Read(raw.data(), raw.size());
  if (n < 0) {
    DropClient();
    return n;
  }
  pending_.clear();
  pendingAt_ = 0;
  std::string replies;
  for (long i = 0; i < n; ++i) {
    ComPortItem item;
    if (!telnet_) {
      item.byte = raw[static_cast<std::size_t>(i)];
      pending_.push_back(item);
    } else if (comPort_.Feed(raw[static_cast<std::size_t>(i)], item, replies)) {
      pending_.push_back(item);
    }
  }
  output_ += replies;
  return n;
}

// Data the host wrote before a control message is already waiting when the
// message comes: it is taken first, so that a break or an RTS change falls
// between the same bytes as it did at the host.
void Loop::DrainInput(tnc::Micros now) {
  FeedPending(now);
  while (in_.fd >= 0 && pendingAt_ >= pending_.size()) {
    if (ReadInput() <= 0) break;
    FeedPending(now);
  }
}

// Offers waiting input to the core in order; what it cannot take yet stays.
void Loop::FeedPending(tnc::Micros now) {
  std::array<std::uint8_t, kReadBlock> data;
  while (pendingAt_ < pending_.size()) {
    if (pending_[pendingAt_].kind != ComPortItem::Kind::kData) {
      Apply(pending_[pendingAt_++], now);
      continue;
    }
    std::size_t n = 0;
    while (pendingAt_ + n < pending_.size() && n < data.size() &&
           pending_[pendingAt_ + n].kind == ComPortItem::Kind::kData) {
      data[n] = pending_[pendingAt_ + n].byte;
      ++n;
    }
    const std::size_t taken = sim_.FromHost(data.data(), n, now);
    pendingAt_ += taken;
    if (taken < n) return;
  }
}

void Loop::ReadControl(tnc::Micros now) {
  std::array<char, 64> bytes;
  const ssize_t n = read(controlFd_, bytes.data(), bytes.size());
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    close(controlFd_);
    controlFd_ = -1;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    switch (bytes[static_cast<std::size_t>(i)]) {
      case kCtlRtsOn: sim_.SetRts(true, now); break;
      case kCtlRtsOff: sim_.SetRts(false, now); break;
      case kCtlBreak: sim_.Break(now); break;
      default: break;
    }
  }
}

void Loop::MoveOutput() {
  if (out_.fd < 0) return;  // no client: the TNC's output waits in the core
  std::array<std::uint8_t, kReadBlock> data;
  while (output_.size() < kOutputBacklog) {
    const std::size_t n = sim_.TakeForHost(data.data(), data.size());
    if (n == 0) break;
    if (telnet_) {
      ComPortServer::Escape(data.data(), n, output_);
    } else {
      output_.append(reinterpret_cast<const char*>(data.data()), n);
    }
  }
  while (!output_.empty()) {
    const long w = out_.Write(output_.data(), output_.size());
    if (w <= 0) {
      if (w < 0) DropClient();
      return;
    }
    output_.erase(0, static_cast<std::size_t>(w));
  }
}

int Loop::Run() {
  if (!SetUp()) return 1;
  sim_.Start(int14::MonotonicNowMicros());
  while (!done_) {
    tnc::Micros now = int14::MonotonicNowMicros();
    // A step may free room for input the core refused a moment ago (on an
    // unlimited link it always does): offer it again before sleeping, or the
    // loop would wait for the next timer with data in hand.
    for (int round = 0; round < kFeedRounds; ++round) {
      const std::size_t before = pendingAt_;
      FeedPending(now);
      sim_.Step(now);
      if (pendingAt_ == before || pendingAt_ >= pending_.size()) break;
    }
    MoveOutput();
    if (done_) break;

    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    int inIndex = -1, controlIndex = -1, listenIndex = -1;
    if (in_.fd >= 0) {
      short events = pendingAt_ >= pending_.size() ? POLLIN : 0;
      if (!output_.empty() && out_.fd == in_.fd) events |= POLLOUT;
      inIndex = static_cast<int>(count);
      fds[count++] = {in_.fd, events, 0};
    }
    // A separate output (standard output) only needs to wake the loop.
    if (out_.fd >= 0 && out_.fd != in_.fd && !output_.empty()) {
      fds[count++] = {out_.fd, POLLOUT, 0};
    }
    if (controlFd_ >= 0) {
      controlIndex = static_cast<int>(count);
      fds[count++] = {controlFd_, POLLIN, 0};
    }
    if (listenFd_ >= 0) {
      listenIndex = static_cast<int>(count);
      fds[count++] = {listenFd_, POLLIN, 0};
    }
    int timeout = -1;
    const tnc::Micros next = sim_.NextEvent();
    if (next != tnc::kNever) {
      const tnc::Micros wait = next > now ? next - now : 0;
      timeout = static_cast<int>(std::min<tnc::Micros>((wait + tnc::kMicrosPerMs - 1) / tnc::kMicrosPerMs, 60000));
    }
    if (sim_.HasOutputForHost() && output_.size() < kOutputBacklog && out_.fd >= 0) timeout = 0;
    if (poll(fds.data(), count, timeout) < 0 && errno != EINTR) return 1;

    now = int14::MonotonicNowMicros();
    if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN)) Accept();
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (fds[inIndex].events & POLLIN) {
        ReadInput();
      } else if (fds[inIndex].revents & (POLLHUP | POLLERR)) {
        if (options_.transport != Transport::kPty) DropClient();
      }
    }
    if (controlIndex >= 0 && fds[controlIndex].revents != 0 && !done_) {
      DrainInput(now);
      if (!done_) ReadControl(now);
    }
  }
  return 0;
}

}  // namespace
}  // namespace tncsim

int main(int argc, char** argv) {
  // Looked at before anything else opens a file and takes the number.
  const bool control = fcntl(tncsim::kControlFd, F_GETFD) != -1;
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tncsim::SimOptions options;
  std::string error;
  if (!tncsim::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "tncsim: %s\n(tncsim --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(tncsim::kUsageText, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tncsim %s\n", std::string(vexal::kSuiteVersion).c_str());
    return 0;
  }
  struct stat st{};
  if (stat(options.sim.station.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "tncsim: not a directory: %s\n", options.sim.station.dir.c_str());
    return 2;
  }
  tnc::EventLog log;
  if (!options.logPath.empty() && !log.OpenFile(options.logPath.c_str())) {
    std::fprintf(stderr, "tncsim: cannot open log %s\n", options.logPath.c_str());
    return 2;
  }
  if (options.transport == tncsim::Transport::kAgw) return tncsim::RunAgwStation(options, log);
  if (options.transport == tncsim::Transport::kKiss) {
    return tncsim::RunKissStation(options.kissDevice, options.sim.station, log);
  }
  tncsim::Simulator sim(options.sim, log);
  tncsim::Loop loop(options, sim, log, control);
  return loop.Run();
}
