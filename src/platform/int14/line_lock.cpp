#include "platform/int14/line_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace int14 {

namespace {

constexpr std::string_view kLockPrefix = "LCK..";
constexpr std::string_view kDevPrefix = "/dev/";
// The UUCP form: the id right-aligned in ten columns, then a line end.
constexpr int kPidColumns = 10;
constexpr int kTakeTries = 3;
// How long a lock file may name a process that has not yet opened its line.
constexpr time_t kLockGraceSeconds = 5;

void AppendNumber(vexal::Text255& text, long value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  text.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The id in a lock file; 0 when unreadable.
pid_t ReadLockPid(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buffer[32] = {};
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  long pid = 0;
  return std::sscanf(buffer, "%ld", &pid) == 1 ? static_cast<pid_t>(pid) : 0;
}

// Whether the process has the character device open: 1 yes, 0 no, -1 when
// we may not look (another user's process).
int HasDeviceOpen(pid_t pid, dev_t device) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return errno == ENOENT ? 0 : -1;
  int found = 0;
  while (const dirent* e = readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    struct stat st{};
    if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == device) {
      found = 1;
      break;
    }
  }
  closedir(fds);
  return found;
}

// A process that has ended but is not yet reaped holds no line: its lock is
// as stale as one whose process is gone.
bool Running(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM) && ProcessState(pid) != 'Z';
}

}  // namespace

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (name) state ...": the name may hold blanks and brackets.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

LineLock::LineLock(std::string_view devicePath, std::span<const std::string_view> lockDirs) {
  // "/dev/ttyUSB0" locks as LCK..ttyUSB0, "/dev/pts/3" as LCK..pts_3.
  std::string name(devicePath.starts_with(kDevPrefix) ? devicePath.substr(kDevPrefix.size())
                                                      : devicePath.substr(1));
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  for (std::string_view dir : lockDirs) {
    const std::string d(dir);
    struct stat st{};
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(d.c_str(), W_OK) == 0) {
      lockFile_ = d + "/" + std::string(kLockPrefix) + name;
      break;
    }
  }
}

bool LineLock::Take(int fd, vexal::Text255& why) {
  pid_t holder = 0;
  struct stat line{};
  fstat(fd, &line);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    holder = FlockHolder(fd);
  } else if (TakeFile(line.st_rdev, holder)) {
    return true;
  } else {
    flock(fd, LOCK_UN);
  }
  why.Assign("busy: another program has it open");
  if (holder > 0) {
    why.Assign("busy: held by process ");
    AppendNumber(why, holder);
  }
  return false;
}

bool LineLock::TakeFile(dev_t line, pid_t& holder) {
  if (lockFile_.empty() || ownFile_) return true;
  for (int attempt = 0; attempt < kTakeTries; ++attempt) {
    const int fd = open(lockFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      char text[kPidColumns + 16];
      std::snprintf(text, sizeof text, "%*ld\n", kPidColumns, static_cast<long>(getpid()));
      const bool written = write(fd, text, kPidColumns + 1) == kPidColumns + 1;
      close(fd);
      if (!written) {
        unlink(lockFile_.c_str());
        return true;  // a full lock directory: the flock still guards the line
      }
      ownFile_ = true;
      return true;
    }
    if (errno != EEXIST) return true;  // the directory refuses: the flock alone
    const pid_t pid = ReadLockPid(lockFile_);
    if (pid == getpid()) {
      ownFile_ = true;
      return true;
    }
    if (Running(pid) && !Abandoned(pid, line)) {
      holder = pid;
      return false;
    }
    unlink(lockFile_.c_str());  // stale: its process has ended or holds nothing
  }
  return true;
}

bool LineLock::Abandoned(pid_t pid, dev_t line) const {
  struct stat st{};
  if (stat(lockFile_.c_str(), &st) != 0) return false;
  if (time(nullptr) - st.st_mtime < kLockGraceSeconds) return false;
  return HasDeviceOpen(pid, line) == 0;
}

void LineLock::Release() {
  if (ownFile_ && ReadLockPid(lockFile_) == getpid()) unlink(lockFile_.c_str());
  ownFile_ = false;
}

pid_t LineLock::FlockHolder(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return 0;
  char inode[64];
  std::snprintf(inode, sizeof inode, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF"
  std::string line;
  while (std::getline(locks, line)) {
    long pid = 0;
    char type[16] = {}, id[64] = {};
    if (std::sscanf(line.c_str(), "%*s %15s %*s %*s %ld %63s", type, &pid, id) == 3 &&
        std::string_view(type) == "FLOCK" && std::string_view(id) == inode) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

}  // namespace int14
