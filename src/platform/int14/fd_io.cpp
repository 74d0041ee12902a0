#include "platform/int14/fd_io.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace int14 {

std::uint64_t MonotonicNowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000 +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

std::uint64_t MonotonicNowMs() { return MonotonicNowMicros() / 1000; }

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int TtyOutputQueue(int fd) {
  int n = 0;
  return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

int SocketUnsentBytes(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQNSD, &n) == 0 ? n : -1;
}

int SocketQueuedBytes(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

void FdWriter::SetCoalescing(int fd, bool on) {
  const int noDelay = on ? 0 : 1;
  // Turning TCP_NODELAY back on also sends what Nagle's rule held back.
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0) coalescing = on;
}

namespace {
constexpr long long kDrainSleepMaxMs = 20;
constexpr int kHeldLookMaxMs = 250;
}  // namespace

void FdWriter::Reset() {
  draining_ = full_ = false;
  lastHeld_ = 0;
  unmovedLooks_ = 0;
}

long FdWriter::Offer(int fd, const std::uint8_t* data, std::size_t n) {
  if (fd < 0) return -1;
  std::size_t room = n;
  if (queued != nullptr) {
    const int held = queued(fd);
    // A queue that has not moved since the last look: a line held (CTS).
    unmovedLooks_ = held > kAheadLowBytes && held == lastHeld_ ? unmovedLooks_ + 1 : 0;
    lastHeld_ = held;
    if (held >= 0) {
      if (coalesceWhenBacklogged && !coalescing && held >= kAheadHighBytes) SetCoalescing(fd, true);
      if (coalescing && held == 0 && SocketQueuedBytes(fd) == 0) SetCoalescing(fd, false);
      if (draining_ && held > kAheadLowBytes) return 0;
      draining_ = held >= kAheadHighBytes;
      if (draining_) return 0;
      room = std::min<std::size_t>(n, static_cast<std::size_t>(kAheadHighBytes - held));
      if (static_cast<std::size_t>(held) + room >= static_cast<std::size_t>(kAheadHighBytes)) {
        draining_ = true;  // the next offer waits for the low mark
      }
    }
  }
  full_ = false;
  if (room == 0) return 0;
  const long w = WriteOnce(fd, data, room, isSocket);
  if (w == 0) {
    full_ = true;
    draining_ = false;
  }
  return w;
}

void FdWriter::WaitRoom(int fd, int extraFd, int timeoutMs) {
  if (fd < 0 || (!full_ && !draining_)) return;
  pollfd p[2];
  nfds_t count = 0;
  int wait = timeoutMs;
  if (full_) {
    p[count++] = pollfd{fd, POLLOUT, 0};
  } else {
    // No descriptor says when a queue drains: its rate does, or a short look.
    // A line faster than its rate (a pty) is not left idle for long.
    int drainMs = kAheadPollMs;
    if (bytesPerSecond != 0 && lastHeld_ > kAheadLowBytes) {
      const long long estimate = (lastHeld_ - kAheadLowBytes) * 1000LL / bytesPerSecond;
      drainMs = static_cast<int>(std::clamp<long long>(estimate, kAheadPollMs, kDrainSleepMaxMs));
    }
    // A line that carries nothing is looked at less and less often.
    if (unmovedLooks_ > 0) {
      drainMs = std::min(drainMs << std::min(unmovedLooks_, 6), kHeldLookMaxMs);
    }
    if (wait < 0 || drainMs < wait) wait = drainMs;
  }
  if (extraFd >= 0) p[count++] = pollfd{extraFd, POLLIN, 0};
  poll(p, count, wait);
}

bool FdWriter::Write(int fd, const std::uint8_t* data, std::size_t n) {
  return OfferEvery(
      data, n, [&](const std::uint8_t* p, std::size_t k) { return Offer(fd, p, k); },
      [&](int ms) { WaitRoom(fd, -1, ms); });
}

namespace {
bool TryAgain() { return errno == EAGAIN || errno == EWOULDBLOCK; }
}  // namespace

long ReadFd(int fd, std::uint8_t* data, std::size_t capacity, bool socket) {
  if (fd < 0) return -1;
  if (capacity == 0) return 0;  // a read of 0 bytes would look like end of file
  for (;;) {
    const ssize_t r = socket ? recv(fd, data, capacity, MSG_DONTWAIT) : read(fd, data, capacity);
    if (r > 0) return static_cast<long>(r);
    if (r == 0) return -1;
    if (errno == EINTR) continue;
    return TryAgain() ? 0 : -1;
  }
}

long WriteOnce(int fd, const std::uint8_t* data, std::size_t n, bool socket) {
  for (;;) {
    const ssize_t w = socket ? send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, data, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EINTR) continue;
    return TryAgain() ? 0 : -1;
  }
}

}  // namespace int14
