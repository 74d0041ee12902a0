#include "driver/child_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace driver {

namespace {

constexpr char kProcDir[] = "/proc";
// A process that forks while the table is read is missed by that reading;
// reading again catches what appeared meanwhile.
constexpr int kScanRounds = 3;

constexpr char kZombie = 'Z';
constexpr char kDead = 'X';

struct ProcessEntry {
  pid_t pid;
  char state;
  pid_t parent;
  pid_t group;
};

// "pid (name) state ppid pgrp ...": the name may hold blanks and brackets,
// so the fields are read after its last ')'.
bool ReadEntry(pid_t pid, ProcessEntry& entry) {
  char path[32];
  std::snprintf(path, sizeof path, "%s/%d/stat", kProcDir, static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  if (close == nullptr) return false;
  char state = 0;
  int parent = 0;
  int group = 0;
  if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) != 3) return false;
  entry = {pid, state, parent, group};
  return true;
}

std::vector<ProcessEntry> ReadTable() {
  std::vector<ProcessEntry> table;
  DIR* dir = ::opendir(kProcDir);
  if (dir == nullptr) return table;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    ProcessEntry entry{};
    if (ReadEntry(static_cast<pid_t>(pid), entry)) table.push_back(entry);
  }
  ::closedir(dir);
  return table;
}

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The handler's one way to the watch.
int noteFd = -1;

extern "C" void NoteTerminate(int signal) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(noteFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

void SignalDescendants(pid_t root, int signal, std::vector<pid_t>& passedTo) {
  const pid_t group = ::getpgid(root);
  if (group < 0) return;
  for (int round = 0; round < kScanRounds; ++round) {
    const std::vector<ProcessEntry> table = ReadTable();
    std::vector<pid_t> below{root};
    for (bool grew = true; grew;) {
      grew = false;
      for (const ProcessEntry& e : table) {
        if (Contains(below, e.parent) && !Contains(below, e.pid)) {
          below.push_back(e.pid);
          grew = true;
        }
      }
    }
    bool any = false;
    for (const ProcessEntry& e : table) {
      if (e.pid == root || e.group != group || !Contains(below, e.pid) || Contains(passedTo, e.pid)) continue;
      if (::kill(e.pid, signal) == 0) {
        passedTo.push_back(e.pid);
        any = true;
      }
    }
    if (!any) break;
  }
}

bool AllEnded(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    ProcessEntry entry{};
    if (ReadEntry(pid, entry) && entry.state != kZombie && entry.state != kDead) return false;
  }
  return true;
}

TerminateWatch::~TerminateWatch() { Stop(); }

bool TerminateWatch::Start() {
  if (readFd_ >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  received_ = 0;
  noteFd = writeFd_;
  struct sigaction note {};
  note.sa_handler = NoteTerminate;
  sigfillset(&note.sa_mask);
  note.sa_flags = 0;  // a blocking wait comes back at once
  sigaction(SIGTERM, &note, &previousTerm_);
  sigaction(SIGHUP, &note, &previousHup_);
  return true;
}

void TerminateWatch::Stop() {
  if (readFd_ < 0) return;
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGHUP, &previousHup_, nullptr);
  noteFd = -1;
  ::close(readFd_);
  ::close(writeFd_);
  readFd_ = writeFd_ = -1;
}

int TerminateWatch::Received() {
  unsigned char byte = 0;
  while (received_ == 0 && readFd_ >= 0 && ::read(readFd_, &byte, 1) == 1) received_ = byte;
  return received_;
}

}  // namespace driver
