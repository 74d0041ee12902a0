// What keldra does with SIGTERM and SIGHUP while the terminal runs under it:
// the signal is noted instead of ending keldra at once, passed on to the
// processes it started, and keldra restores the machine once they have ended.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <vector>

namespace driver {

// Sends signal to every process below root (children, their children, ...)
// that is in root's process group: the command interpreter and what it runs.
// Helpers that keep a group of their own (a simulated line's TNC) are left
// alone. Appends the processes signalled to passedTo.
void SignalDescendants(pid_t root, int signal, std::vector<pid_t>& passedTo);
// True when every one of pids has ended (a zombie counts as ended: it only
// waits for its parent).
bool AllEnded(const std::vector<pid_t>& pids);

// While started, SIGTERM and SIGHUP make Fd() readable instead of ending the
// program. Only one watch may be started at a time; its handler reaches it
// through the one descriptor it is allowed.
class TerminateWatch {
 public:
  TerminateWatch() = default;
  ~TerminateWatch();
  TerminateWatch(const TerminateWatch&) = delete;
  TerminateWatch& operator=(const TerminateWatch&) = delete;

  // False (and nothing changed) when the pipe cannot be made.
  bool Start();
  // Puts the previous actions back.
  void Stop();
  // Readable once a signal was noted; -1 while stopped.
  int Fd() const { return readFd_; }
  // The first signal noted, 0 while none came.
  int Received();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  int received_ = 0;
  struct sigaction previousTerm_ {};
  struct sigaction previousHup_ {};
};

}  // namespace driver
