#include "e2e/screen_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace e2e {

Millis DefaultTimeout() {
  static const Millis timeout = [] {
    constexpr Millis kBase{10000};
    const char* scale = std::getenv("VEXAL_TEST_TIME_SCALE");
    const long times = scale != nullptr ? std::strtol(scale, nullptr, 10) : 1;
    return times > 1 ? kBase * times : kBase;
  }();
  return timeout;
}
namespace {

using Clock = std::chrono::steady_clock;

// How much of the program's output a failure report shows.
constexpr std::size_t kReportRawBytes = 4000;
constexpr std::size_t kReportKeyBytes = 400;
// Without a process fd the end of the child is noticed by polling this often.
constexpr int kReapPollMs = 20;

int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Describe(std::string_view text, Where where) {
  std::ostringstream out;
  out << '"' << Escaped(text) << '"';
  if (where.row == 0) {
    out << " anywhere on the screen";
  } else if (where.col == 0) {
    out << " on row " << where.row;
  } else {
    out << " at row " << where.row << ", column " << where.col;
  }
  return out.str();
}

void OnVtermOutput(const char* s, std::size_t len, void* user);

}  // namespace

namespace keys {
std::string Ctrl(char letter) {
  return std::string(1, static_cast<char>((letter & 0x5F) - 64));
}
}  // namespace keys

std::string Escaped(std::string_view bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n\n"; break;
      case '\t': out += "\\t"; break;
      case 0x1b: out += "\\e"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

std::string ModeDifferences(const termios& expected, const termios& actual) {
  struct Flag {
    const char* field;
    const char* name;
    tcflag_t termios::*member;
    tcflag_t mask;
  };
  static const Flag kFlags[] = {
      {"iflag", "IGNBRK", &termios::c_iflag, IGNBRK}, {"iflag", "BRKINT", &termios::c_iflag, BRKINT},
      {"iflag", "PARMRK", &termios::c_iflag, PARMRK}, {"iflag", "ISTRIP", &termios::c_iflag, ISTRIP},
      {"iflag", "INLCR", &termios::c_iflag, INLCR},   {"iflag", "IGNCR", &termios::c_iflag, IGNCR},
      {"iflag", "ICRNL", &termios::c_iflag, ICRNL},   {"iflag", "IXON", &termios::c_iflag, IXON},
      {"iflag", "IXOFF", &termios::c_iflag, IXOFF},   {"iflag", "INPCK", &termios::c_iflag, INPCK},
      {"oflag", "OPOST", &termios::c_oflag, OPOST},   {"oflag", "ONLCR", &termios::c_oflag, ONLCR},
      {"lflag", "ISIG", &termios::c_lflag, ISIG},     {"lflag", "ICANON", &termios::c_lflag, ICANON},
      {"lflag", "ECHO", &termios::c_lflag, ECHO},     {"lflag", "ECHOE", &termios::c_lflag, ECHOE},
      {"lflag", "ECHOK", &termios::c_lflag, ECHOK},   {"lflag", "ECHONL", &termios::c_lflag, ECHONL},
      {"lflag", "IEXTEN", &termios::c_lflag, IEXTEN}, {"cflag", "CSIZE", &termios::c_cflag, CSIZE},
      {"cflag", "PARENB", &termios::c_cflag, PARENB}, {"cflag", "CREAD", &termios::c_cflag, CREAD},
  };
  struct Cc {
    const char* name;
    int index;
  };
  static const Cc kCcs[] = {{"VINTR", VINTR}, {"VQUIT", VQUIT}, {"VERASE", VERASE},
                            {"VKILL", VKILL}, {"VEOF", VEOF},   {"VSUSP", VSUSP},
                            {"VMIN", VMIN},   {"VTIME", VTIME}};
  std::ostringstream out;
  for (const Flag& f : kFlags) {
    tcflag_t want = expected.*(f.member) & f.mask;
    tcflag_t have = actual.*(f.member) & f.mask;
    if (want != have) {
      out << f.field << ' ' << f.name << ": expected " << std::hex << want << ", found " << have
          << std::dec << "; ";
    }
  }
  // VMIN and VTIME share slots with VEOF and VEOL, so compare them only in canonical mode.
  bool canonical = expected.c_lflag & ICANON;
  for (const Cc& c : kCcs) {
    if (!canonical && (c.index == VMIN || c.index == VTIME)) continue;
    if (expected.c_cc[c.index] != actual.c_cc[c.index]) {
      out << c.name << ": expected " << int(expected.c_cc[c.index]) << ", found "
          << int(actual.c_cc[c.index]) << "; ";
    }
  }
  return out.str();
}

namespace {
void OnVtermOutput(const char* s, std::size_t len, void* user) {
  // Answers to the program's terminal queries go back as if typed.
  int master = *static_cast<int*>(user);
  WriteAll(master, std::string_view(s, len));
}
}  // namespace

ScreenSession::ScreenSession() = default;

ScreenSession::~ScreenSession() {
  Stop();
  if (vt_ != nullptr) vterm_free(vt_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

testing::AssertionResult ScreenSession::Start(const Launch& launch) {
  if (pid_ > 0) return testing::AssertionFailure() << "session already started";
  if (access(launch.program.c_str(), X_OK) != 0) {
    return testing::AssertionFailure() << "not an executable program: " << launch.program;
  }
  programName_ = launch.program;
  rows_ = launch.rows;
  cols_ = launch.cols;

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    return testing::AssertionFailure() << "openpty: " << std::strerror(errno);
  }
  SetNonBlocking(master_);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &initialModes_);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, OnVtermOutput, &master_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is built before fork.
  std::vector<std::string> argStrings{launch.program};
  argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  auto setEnv = [&envStrings](const std::string& entry) {
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    std::erase_if(envStrings, [&name](const std::string& s) {
      return s.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (eq != std::string::npos) envStrings.push_back(entry);
  };
  setEnv("TERM=xterm");
  setEnv("LINES");
  setEnv("COLUMNS");
  for (const std::string& entry : launch.env) setEnv(entry);
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string cwd = launch.cwd;
  const bool asJob = launch.asJob;
  const bool controllingTty = launch.controllingTty;
  asJob_ = asJob;

  pid_ = fork();
  if (pid_ < 0) return testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (pid_ == 0) {
    if (controllingTty) {
      // login_tty makes the pty the controlling terminal of a new session.
      if (login_tty(dup(slave_)) != 0) _exit(127);
    } else {
      // dup2 never makes a tty controlling; the new session has none.
      if (setsid() < 0) _exit(127);
      for (int fd = 0; fd < 3; ++fd) {
        if (dup2(slave_, fd) < 0) _exit(127);
      }
    }
    signal(SIGPIPE, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      std::fprintf(stderr, "cannot enter %s\r\n", cwd.c_str());
      _exit(127);
    }
    if (asJob) {
      const pid_t job = fork();
      if (job < 0) _exit(127);
      if (job > 0) {
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        int status = 0;
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      // Whichever of the two tcsetpgrp calls comes first makes the job the
      // foreground; from the background this one would stop the job with
      // SIGTTOU before it ever ran, so that signal is ignored around it.
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    execve(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "cannot run %s: %s\r\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  return testing::AssertionSuccess();
}

void ScreenSession::Type(std::string_view bytes) {
  keys_.append(bytes);
  if (keys_.size() > kReportKeyBytes) keys_.erase(0, keys_.size() - kReportKeyBytes);
  WriteAll(master_, bytes);
}

bool ScreenSession::ReadAvailable(int timeoutMs) {
  pollfd fds[3] = {{master_, POLLIN, 0}, {watchFd_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
  nfds_t count = (pidFd_ >= 0 && !exitCode_) ? 3 : 2;
  if (pidFd_ < 0 && !exitCode_ && timeoutMs > kReapPollMs) timeoutMs = kReapPollMs;
  int ready = poll(fds, count, timeoutMs);
  if (ready > 0 && (fds[1].revents & POLLIN)) {
    char events[4096];
    while (read(watchFd_, events, sizeof events) > 0) {
    }
  }
  bool got = false;
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      raw_.append(buf, static_cast<std::size_t>(n));
      vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
      got = true;
    }
    vterm_screen_flush_damage(screen_);
  }
  if (!exitCode_ && pid_ > 0) Reap(false);
  return got;
}

void ScreenSession::Pump() {
  if (master_ >= 0) {
    while (ReadAvailable(0)) {
    }
  }
}

void ScreenSession::Reap(bool wait) {
  int status = 0;
  pid_t r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (r != pid_) return;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (pidFd_ >= 0) {
    close(pidFd_);
    pidFd_ = -1;
  }
}

testing::AssertionResult ScreenSession::WaitUntil(const std::function<bool()>& done,
                                                  std::string_view what, Millis timeout) {
  if (master_ < 0) return testing::AssertionFailure() << "session not started";
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump();
    if (done()) return testing::AssertionSuccess();
    if (exitCode_) {
      // Everything the program wrote before its end has been read by now.
      Pump();
      if (done()) return testing::AssertionSuccess();
      return testing::AssertionFailure()
             << "the program ended with code " << *exitCode_ << " while waiting for " << what
             << "\n" << Report();
    }
    int left = MillisLeft(deadline);
    if (left == 0) {
      return testing::AssertionFailure() << "timed out after " << timeout.count()
                                         << " ms waiting for " << what << "\n" << Report();
    }
    ReadAvailable(left);
  }
}

testing::AssertionResult ScreenSession::WaitForText(std::string_view text, Where where,
                                                    Millis timeout) {
  std::string wanted(text);
  return WaitUntil([&] { return Contains(wanted, where); }, Describe(text, where), timeout);
}

testing::AssertionResult ScreenSession::WaitForNoText(std::string_view text, Where where,
                                                      Millis timeout) {
  std::string wanted(text);
  return WaitUntil([&] { return !Contains(wanted, where); }, "no " + Describe(text, where),
                   timeout);
}

testing::AssertionResult ScreenSession::WaitForFileText(const std::string& path,
                                                        std::string_view text, Millis timeout) {
  // Changes in the file's directory end the poll, so the file is read again
  // only when something was written.
  std::string dir = std::filesystem::path(path).parent_path().string();
  watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd_ >= 0) inotify_add_watch(watchFd_, dir.empty() ? "." : dir.c_str(),
                                       IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
  std::string wanted(text);
  std::string content;
  auto readFile = [&] {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    content = all.str();
    return content.find(wanted) != std::string::npos;
  };
  std::ostringstream what;
  what << '"' << Escaped(text) << "\" in " << path;
  testing::AssertionResult result = WaitUntil(readFile, what.str(), timeout);
  if (!result) result << "---- " << path << ":\n" << content << "\n";
  if (watchFd_ >= 0) close(watchFd_);
  watchFd_ = -1;
  return result;
}

testing::AssertionResult ScreenSession::WaitForExit(Millis timeout) {
  if (pid_ <= 0) return testing::AssertionFailure() << "session not started";
  auto deadline = Clock::now() + timeout;
  while (!exitCode_) {
    int left = MillisLeft(deadline);
    if (left == 0) {
      return testing::AssertionFailure() << "timed out after " << timeout.count()
                                         << " ms waiting for the program to end\n" << Report();
    }
    ReadAvailable(left);
  }
  Pump();
  return testing::AssertionSuccess();
}

std::string ScreenSession::Row(int row) const {
  if (screen_ == nullptr || row < 1 || row > rows_) return {};
  std::string out;
  VTermScreenCell cell;
  for (int col = 0; col < cols_; ++col) {
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    std::uint32_t c = cell.chars[0];
    if (c == 0 || c == static_cast<std::uint32_t>(-1)) c = ' ';
    AppendUtf8(out, c);
    // A wide character takes the next cell too; it is one character.
    if (cell.width > 1) col += cell.width - 1;
  }
  return RightTrimmed(out);
}

std::string ScreenSession::ScreenText() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) out += Row(row) + "\n";
  return out;
}

bool ScreenSession::IsReverse(int row, int col) const {
  if (screen_ == nullptr) return false;
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return cell.attrs.reverse != 0;
}

Cursor ScreenSession::CursorAt() const {
  if (vt_ == nullptr) return {};
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

bool ScreenSession::Contains(std::string_view text, Where where) const {
  auto inRow = [&](int row) {
    // Padded to the full width so a text may end in blanks; columns count
    // cells, which is exact for the plain ASCII rows the tests look at.
    std::string line = Row(row);
    if (line.size() < static_cast<std::size_t>(cols_)) line.resize(cols_, ' ');
    if (where.col == 0) return line.find(text) != std::string::npos;
    std::size_t from = static_cast<std::size_t>(where.col - 1);
    return from + text.size() <= line.size() && line.compare(from, text.size(), text) == 0;
  };
  if (where.row != 0) return inRow(where.row);
  for (int row = 1; row <= rows_; ++row) {
    if (inRow(row)) return true;
  }
  return false;
}

int ScreenSession::Count(std::string_view text) const {
  if (text.empty()) return 0;
  int count = 0;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = Row(row);
    for (auto at = line.find(text); at != std::string::npos; at = line.find(text, at + text.size())) {
      ++count;
    }
  }
  return count;
}

void ScreenSession::HangUp() {
  if (master_ < 0) return;
  close(master_);
  master_ = -1;
}

void ScreenSession::Signal(int signal) {
  if (pid_ <= 0 || exitCode_) return;
  const pid_t job = asJob_ ? tcgetpgrp(master_) : -1;
  if (job > 0) {
    kill(-job, signal);
  } else {
    kill(pid_, signal);
  }
}

void ScreenSession::Resize(int rows, int cols) {
  Pump();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
}

testing::AssertionResult ScreenSession::WaitForStopped(Millis timeout) {
  const pid_t job = asJob_ ? tcgetpgrp(master_) : pid_;
  const std::string stat = "/proc/" + std::to_string(job) + "/stat";
  return WaitUntil(
      [&stat] {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state follows the program's name in parentheses.
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
      },
      "the program to stop", timeout);
}

termios ScreenSession::TtyModes() const {
  termios t{};
  if (slave_ >= 0) tcgetattr(slave_, &t);
  return t;
}

testing::AssertionResult ScreenSession::TtyRestored() const {
  std::string diff = ModeDifferences(initialModes_, TtyModes());
  if (diff.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "tty modes not restored: " << diff << "\n" << Report();
}

std::string ScreenSession::Report() const {
  std::ostringstream out;
  Cursor cursor = CursorAt();
  out << "---- " << programName_ << " ("
      << (exitCode_ ? "ended with code " + std::to_string(*exitCode_) : std::string("running"))
      << "), cursor at row " << cursor.row << ", column " << cursor.col << "\n";
  std::string rule(static_cast<std::size_t>(cols_), '-');
  out << "    +" << rule << "+\n";
  for (int row = 1; row <= rows_; ++row) {
    std::string line = Row(row);
    char label[16];
    std::snprintf(label, sizeof label, "%3d |", row);
    out << label << line;
    if (line.size() < static_cast<std::size_t>(cols_)) out << std::string(cols_ - line.size(), ' ');
    out << "|\n";
  }
  out << "    +" << rule << "+\n";
  std::string_view raw = raw_;
  if (raw.size() > kReportRawBytes) {
    out << "---- last " << kReportRawBytes << " of " << raw.size() << " bytes written:\n";
    raw.remove_prefix(raw.size() - kReportRawBytes);
  } else {
    out << "---- " << raw.size() << " bytes written:\n";
  }
  out << Escaped(raw) << "\n---- last keys typed: " << Escaped(keys_) << "\n";
  return out.str();
}

void ScreenSession::Stop() {
  if (pid_ <= 0) return;
  if (!exitCode_) {
    const pid_t job = asJob_ ? tcgetpgrp(master_) : -1;
    if (job > 0) kill(-job, SIGKILL);
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (pidFd_ >= 0) {
    close(pidFd_);
    pidFd_ = -1;
  }
}

PtyLine::PtyLine() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  // Raw on the line side so nothing is echoed or translated before the
  // program sets its own mode; the open slave keeps reads from failing.
  termios t;
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  SetNonBlocking(master_);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = ttyname(slave_);
}

PtyLine::~PtyLine() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyLine::Write(std::string_view bytes) { WriteAll(master_, bytes); }

bool PtyLine::ReadAvailable(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    received_.append(buf, static_cast<std::size_t>(n));
    got = true;
  }
  return got;
}

testing::AssertionResult PtyLine::WaitForBytes(std::string_view bytes, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (received_.find(bytes) != std::string::npos) return testing::AssertionSuccess();
    int left = MillisLeft(deadline);
    if (left == 0) {
      return testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting on the line for \""
             << Escaped(bytes) << "\"; received so far: \"" << Escaped(received_) << '"';
    }
    ReadAvailable(left);
  }
}

void PtyLine::Drain(Millis quiet) {
  while (ReadAvailable(static_cast<int>(quiet.count()))) {
  }
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                        "/vexal-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::Write(std::string_view name, std::string_view content) const {
  std::ofstream out(File(name), std::ios::binary);
  out << content;
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string DosText(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    out.append(line);
    out += "\r\n";
  }
  return out;
}

}  // namespace e2e
