// The tty modes under the kit, for real: the probe program runs on the slave
// of a pty, and the test looks at the modes while it runs and after each way
// it can end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int kWaitMs = 10000;

class Probe {
 public:
  explicit Probe(const char* mode, const char* arg = nullptr) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    ::tcgetattr(slave_, &original_);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The signals that dump core do so quickly: no core.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::close(master_);
      if (slave_ > 1) ::close(slave_);
      ::execl(TTY_PROBE_PATH, TTY_PROBE_PATH, mode, arg, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Probe() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Reads the probe's output until text has appeared.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ReadSome(50);
    }
    return true;
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The probe's wait status, or -1 when it did not end in time.
  int Status() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ReadSome(20);
    }
  }

  termios Modes() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  const termios& Original() const { return original_; }
  const std::string& Output() const { return output_; }

 private:
  void ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buffer[256];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios original_{};
  std::string output_;
};

bool IsRaw(const termios& t) {
  return (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
         (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON)) == 0 && (t.c_oflag & OPOST) == 0;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

struct EndCase {
  const char* what;
  const char* mode;
  const char* arg;
  const char* keys;  // typed after "ready"
  int signal;        // sent after the keys, 0 for none
  int exitCode;      // -1: killed by killSignal
  int killSignal;
};

TEST(TtyRestore, ModesComeBackOnEveryWayOut) {
  const EndCase cases[] = {
      {"exit code 0", "exit", "0", "x", 0, 0, 0},
      {"exit code 7", "exit", "7", "x", 0, 7, 0},
      {"SIGTERM", "wait", nullptr, "", SIGTERM, 143, 0},
      {"SIGHUP", "wait", nullptr, "", SIGHUP, 129, 0},
      {"SIGINT with the break check on", "wait", nullptr, "", SIGINT, 255, 0},
      {"Ctrl-C with the break check on", "wait", nullptr, "\x03", 0, 255, 0},
      {"SIGABRT", "wait", nullptr, "", SIGABRT, -1, SIGABRT},
      // The rest that end a process by default: the tty first, then the
      // status the signal gives.
      {"SIGQUIT", "wait", nullptr, "", SIGQUIT, -1, SIGQUIT},
      {"SIGUSR1", "wait", nullptr, "", SIGUSR1, -1, SIGUSR1},
      {"SIGUSR2", "wait", nullptr, "", SIGUSR2, -1, SIGUSR2},
      {"SIGALRM", "wait", nullptr, "", SIGALRM, -1, SIGALRM},
      {"SIGXCPU", "wait", nullptr, "", SIGXCPU, -1, SIGXCPU},
      {"SIGVTALRM", "wait", nullptr, "", SIGVTALRM, -1, SIGVTALRM},
      {"SIGPROF", "wait", nullptr, "", SIGPROF, -1, SIGPROF},
      {"SIGIO", "wait", nullptr, "", SIGIO, -1, SIGIO},
      {"SIGSYS", "wait", nullptr, "", SIGSYS, -1, SIGSYS},
      {"SIGTRAP", "wait", nullptr, "", SIGTRAP, -1, SIGTRAP},
      {"SIGPWR", "wait", nullptr, "", SIGPWR, -1, SIGPWR},
      {"SIGRTMIN", "wait", nullptr, "", SIGRTMIN, -1, SIGRTMIN},
      {"SIGRTMAX", "wait", nullptr, "", SIGRTMAX, -1, SIGRTMAX},
      {"the timer's own SIGALRM", "alarm", nullptr, "", 0, -1, SIGALRM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe probe(c.mode, c.arg);
    ASSERT_TRUE(probe.Started());
    ASSERT_TRUE(probe.WaitFor("ready\r\n")) << probe.Output();
    EXPECT_TRUE(IsRaw(probe.Modes()));
    if (c.keys[0] != 0) probe.Type(c.keys);
    if (c.signal != 0) ::kill(probe.Pid(), c.signal);
    int status = probe.Status();
    ASSERT_NE(status, -1) << "the probe did not end";
    if (c.exitCode >= 0) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.killSignal);
    }
    EXPECT_TRUE(SameModes(probe.Modes(), probe.Original()));
  }
}

// A write into a closed pipe or past the file-size limit fails with its errno
// instead of ending the program.
TEST(TtyRestore, PipeAndFileSizeSignalsAreIgnored) {
  for (int signal : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(signal);
    Probe probe("wait");
    ASSERT_TRUE(probe.WaitFor("ready\r\n"));
    ::kill(probe.Pid(), signal);
    probe.Type("x");  // 120
    ASSERT_TRUE(probe.WaitFor("key 0\r\n")) << "still running";
    EXPECT_TRUE(IsRaw(probe.Modes()));
    ::kill(probe.Pid(), SIGTERM);
    int status = probe.Status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 143);
  }
}

TEST(TtyRestore, ASignalIgnoredAtStartStaysIgnored) {
  // As nohup leaves SIGHUP's cousins: the probe inherits SIGUSR1 ignored.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGUSR1, &ignore, &before);
  Probe probe("wait");
  ::sigaction(SIGUSR1, &before, nullptr);
  ASSERT_TRUE(probe.WaitFor("ready\r\n"));
  ::kill(probe.Pid(), SIGUSR1);
  probe.Type("x");
  ASSERT_TRUE(probe.WaitFor("key 0\r\n")) << "still running";
}

TEST(TtyRestore, BreakCheckOffIgnoresSigintAndCtrlC) {
  Probe probe("nobreak");
  ASSERT_TRUE(probe.WaitFor("ready\r\n"));
  ::kill(probe.Pid(), SIGINT);
  probe.Type("\x03");
  ASSERT_TRUE(probe.WaitFor("key 3\r\n")) << "Ctrl-C is an ordinary key";
  probe.Type("x");  // 120
  ASSERT_TRUE(probe.WaitFor("key 0\r\n")) << "still running after SIGINT";
  EXPECT_TRUE(IsRaw(probe.Modes()));
  ::kill(probe.Pid(), SIGTERM);
  int status = probe.Status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_TRUE(SameModes(probe.Modes(), probe.Original()));
}

TEST(TtyRestore, CrashStillGivesTheModesBack) {
  Probe probe("crash");
  ASSERT_TRUE(probe.WaitFor("ready\r\n"));
  probe.Type("x");
  int status = probe.Status();
  ASSERT_NE(status, -1);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SameModes(probe.Modes(), probe.Original()));
}

TEST(TtyRestore, ReleaseGivesTheOriginalModesToAChildAndAcquireTakesThemBack) {
  Probe probe("release");
  ASSERT_TRUE(probe.WaitFor("ready\r\n"));
  ASSERT_TRUE(probe.WaitFor("released"));
  EXPECT_TRUE(SameModes(probe.Modes(), probe.Original()));
  probe.Type("go\n");
  ASSERT_TRUE(probe.WaitFor("acquired\r\n"));
  EXPECT_TRUE(IsRaw(probe.Modes()));
  probe.Type("x");
  int status = probe.Status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(probe.Modes(), probe.Original()));
}

}  // namespace
