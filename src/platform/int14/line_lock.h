// The lock of a host serial line while it is open, as other serial programs
// on the host take it: an exclusive non-blocking flock on the open
// descriptor, and a UUCP lock file "LCK..NAME" holding the owner's process id
// (ten digits and a line end) in the first writable lock directory. A lock
// file of a process that no longer runs is stale and taken over; so is one
// older than a few seconds whose process, as far as we may look, does not
// have the line open (its id was given to another process after a holder
// was killed). Where no lock directory is writable the flock alone guards
// the line.
#pragma once

#include <sys/types.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace int14 {

inline constexpr std::array<std::string_view, 2> kLockDirs = {"/run/lock", "/var/lock"};

// The state letter of a process as /proc/PID/stat gives it ('Z': ended, not
// yet reaped), or '\0' when there is no such process to read.
char ProcessState(pid_t pid);

class LineLock {
 public:
  explicit LineLock(std::string_view devicePath,
                    std::span<const std::string_view> lockDirs = kLockDirs);
  ~LineLock() { Release(); }
  LineLock(const LineLock&) = delete;
  LineLock& operator=(const LineLock&) = delete;

  // Locks the line open on fd. False when another process holds it; why then
  // says so, with the holder's process id where it is known.
  bool Take(int fd, vexal::Text255& why);
  // Drops the lock file (the flock goes with the descriptor).
  void Release();

  // The lock file's path, or empty when no lock directory is writable.
  const std::string& LockFile() const { return lockFile_; }

 private:
  // The process that holds the flock on the file behind fd, from
  // /proc/locks, or 0 when it cannot be found.
  static pid_t FlockHolder(int fd);
  // Creates the lock file, taking over a stale one; false with the holder.
  bool TakeFile(dev_t line, pid_t& holder);
  // A live process named by the lock file that holds nothing: it has not
  // the line open, and the file is older than a program needs between
  // taking the lock and opening the line.
  bool Abandoned(pid_t pid, dev_t line) const;

  std::string lockFile_;
  bool ownFile_ = false;
};

}  // namespace int14
