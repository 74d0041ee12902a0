// The modes of a tty as they were when saved, put back on demand. For a
// program that hands its tty to a child: the child may end without putting
// back what it changed (killed outright, it cannot), and the user still gets
// the tty as they had it.
#pragma once

#include <termios.h>
#include <unistd.h>

namespace crtx {

class SavedTtyModes {
 public:
  // Nothing is saved when fd is not a tty.
  explicit SavedTtyModes(int fd = STDIN_FILENO);

  bool Saved() const { return saved_; }
  // Async-signal-safe (only tcsetattr), for signal handlers too.
  void Restore() const;

 private:
  int fd_;
  bool saved_ = false;
  termios modes_{};
};

}  // namespace crtx
