// The simulated TNC as a line: tncsim runs as a child on a socket pair and a
// pipe.
//
// The child's standard input is one end of the data pair, its standard
// output a pipe to us; its descriptor 3 is one end of a second pair, the
// control channel, which carries one byte per message: 'R' RTS active, 'r'
// RTS inactive, 'B' break.
// The options after "sim:" are tncsim's own, separated by commas (blanks
// separate line-table entries): sim:--rate=0,--dir=/tmp/x
// The child's standard error is a pipe of ours: what it says there (why it
// could not start, for one) becomes the reason its line was lost, instead of
// writing over the terminal's screen.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"

namespace int14 {

namespace {

constexpr char kProgram[] = "tncsim";
constexpr char kProgramEnv[] = "VEXAL_TNCSIM";
constexpr char kBuildTreeDir[] = "src/tncsim/";
// How many directories above the running program may hold the build tree.
constexpr int kBuildTreeLevels = 4;
constexpr int kChildControlFd = 3;
constexpr char kRtsOn = 'R';
constexpr char kRtsOff = 'r';
constexpr char kBreak = 'B';
// A small socket buffer toward the TNC, as a TNC has a small one: a fast
// sender is held back at the pace of the radio instead of queueing minutes
// of data.
constexpr int kSocketBuffer = 4096;
// What the TNC sends waits for our reads in a pipe, which holds its bytes
// however they were written. A socket counts each write's kernel buffer
// against its limit: one of 4096 bytes took just 11 writes, so a TNC that
// echoed a byte at a time while the terminal paused was stopped after 11
// bytes, and its answers came only as the pause ended.
constexpr int kFromTncBuffer = 4096;
// A child that ignores SIGTERM this long is killed.
constexpr std::uint64_t kChildExitMs = 1000;
constexpr std::string_view kEndedReason = "tncsim ended";

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string OwnDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// VEXAL_TNCSIM, then next to the running program, then the build tree the
// program was built in, then PATH.
std::string FindProgram() {
  if (const char* env = std::getenv(kProgramEnv); env != nullptr && *env != '\0') {
    return Executable(env) ? env : "";
  }
  std::string dir = OwnDirectory();
  if (!dir.empty()) {
    if (Executable(dir + "/" + kProgram)) return dir + "/" + kProgram;
    for (int level = 0; level < kBuildTreeLevels && !dir.empty(); ++level) {
      dir = dir.substr(0, dir.rfind('/'));
      const std::string candidate = dir + "/" + kBuildTreeDir + kProgram;
      if (Executable(candidate)) return candidate;
    }
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      const std::string candidate = std::string(rest.substr(0, colon)) + "/" + kProgram;
      if (colon > 0 && Executable(candidate)) return candidate;
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
  }
  return "";
}

class SimEndpoint final : public Endpoint {
 public:
  explicit SimEndpoint(std::string_view options) {
    while (!options.empty()) {
      const std::size_t comma = std::min(options.find(','), options.size());
      if (comma > 0) options_.emplace_back(options.substr(0, comma));
      options.remove_prefix(std::min(comma + 1, options.size()));
    }
    writer_.isSocket = true;
    controlWriter_.isSocket = true;
  }
  ~SimEndpoint() override { Close(); }

  bool Open() override {
    if (pid_ > 0) return true;
    const std::string program = FindProgram();
    if (program.empty()) return false;
    // A failed call leaves its pair as it was: -1, closed by none.
    int data[2] = {-1, -1}, control[2] = {-1, -1}, fromTnc[2] = {-1, -1}, errors[2] = {-1, -1};
    const auto closeAll = [&] {
      for (int fd : {data[0], data[1], control[0], control[1], fromTnc[0], fromTnc[1], errors[0],
                     errors[1]}) {
        if (fd >= 0) close(fd);
      }
    };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0 ||
        pipe2(fromTnc, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
      closeAll();
      return false;
    }
    for (int fd : {data[0], data[1]}) {
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
    fcntl(fromTnc[0], F_SETPIPE_SZ, kFromTncBuffer);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& o : options_) argv.push_back(o.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
      closeAll();
      return false;
    }
    if (pid == 0) {
      // Keys typed at the terminal's tty must not signal the simulator; it
      // ends when its input ends.
      setpgid(0, 0);
      // The terminal ignores these two for its own writes; the simulator
      // gets the usual actions.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      dup2(data[1], STDIN_FILENO);
      dup2(fromTnc[1], STDOUT_FILENO);
      dup2(control[1], kChildControlFd);
      dup2(errors[1], STDERR_FILENO);
      syscall(SYS_close_range, kChildControlFd + 1, ~0U, 0);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(data[1]);
    close(control[1]);
    close(fromTnc[1]);
    close(errors[1]);
    dataFd_ = data[0];
    fromTncFd_ = fromTnc[0];
    fcntl(fromTncFd_, F_SETFL, fcntl(fromTncFd_, F_GETFL) | O_NONBLOCK);
    controlFd_ = control[0];
    errorFd_ = errors[0];
    fcntl(errorFd_, F_SETFL, fcntl(errorFd_, F_GETFL) | O_NONBLOCK);
    said_.clear();
    fcntl(dataFd_, F_SETFL, fcntl(dataFd_, F_GETFL) | O_NONBLOCK);
    fcntl(controlFd_, F_SETFL, fcntl(controlFd_, F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    writer_.Reset();
    return true;
  }

  void Close() override {
    for (int fd : {dataFd_, fromTncFd_, controlFd_, errorFd_}) {
      if (fd >= 0) close(fd);
    }
    dataFd_ = fromTncFd_ = controlFd_ = errorFd_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      const std::uint64_t start = MonotonicNowMs();
      while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (MonotonicNowMs() - start >= kChildExitMs) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        usleep(1000);
      }
    }
    pid_ = -1;
  }

  int Fd() const override { return fromTncFd_; }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    const long n = ReadFd(fromTncFd_, data, capacity);
    // Looked at only while no data flows, so the pipe never fills.
    if (n <= 0) ReadErrors();
    return n;
  }

  std::string_view LostReason() const override {
    return said_.empty() ? kEndedReason : std::string_view(said_);
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    return writer_.Write(dataFd_, data, n);
  }
  long Offer(const std::uint8_t* data, std::size_t n) override {
    return writer_.Offer(dataFd_, data, n);
  }
  void WaitRoom(int extraFd, int timeoutMs) override {
    writer_.WaitRoom(dataFd_, extraFd, timeoutMs);
  }

  void SetRts(bool active) override { Control(active ? kRtsOn : kRtsOff); }
  void SendBreak() override { Control(kBreak); }
  // The simulated line takes any rate; the radio link has its own.
  bool SetRate(std::uint32_t) override { return dataFd_ >= 0; }

 private:
  void Control(char message) {
    if (controlFd_ < 0) return;
    const auto byte = static_cast<std::uint8_t>(message);
    controlWriter_.Write(controlFd_, &byte, 1);
  }

  // Keeps the first line the child wrote to its standard error.
  void ReadErrors() {
    if (errorFd_ < 0) return;
    char buffer[512];
    ssize_t n;
    while ((n = read(errorFd_, buffer, sizeof buffer)) > 0) {
      if (said_.find('\n') != std::string::npos || said_.size() >= kSaidMax) continue;
      said_.append(buffer, static_cast<std::size_t>(n));
    }
    said_ = said_.substr(0, std::min({said_.find('\n'), said_.find('\r'), kSaidMax}));
  }

  static constexpr std::size_t kSaidMax = 150;
  std::vector<std::string> options_;
  std::string said_;
  int errorFd_ = -1;
  pid_t pid_ = -1;
  int dataFd_ = -1;     // to the TNC
  int fromTncFd_ = -1;  // from the TNC
  int controlFd_ = -1;
  FdWriter writer_;
  FdWriter controlWriter_;
};

}  // namespace

std::unique_ptr<Endpoint> MakeSimEndpoint(std::string_view options) {
  return std::make_unique<SimEndpoint>(options);
}

}  // namespace int14
