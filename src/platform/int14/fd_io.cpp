#include "platform/int14/fd_io.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

void FdWriter::Pace(int fd) {
  if (queued == nullptr) return;
  int held = queued(fd);
  if (coalesceWhenBacklogged && !coalescing && held > kAheadHighBytes) SetCoalescing(fd, true);
  if (paceStalled) {
    // A line that carried nothing for a whole bound is not waited for again
    // until it has caught up.
    if (held < 0 || held > kAheadLowBytes) return;
    paceStalled = false;
  }
  if (held <= kAheadHighBytes) return;
  const std::uint64_t start = MonotonicNowMs();
  while (held > kAheadLowBytes) {
    if (MonotonicNowMs() - start >= static_cast<std::uint64_t>(stallMs)) {
      paceStalled = true;
      return;
    }
    poll(nullptr, 0, kAheadPollMs);
    held = queued(fd);
    if (held < 0) return;
  }
}

bool FdWriter::Write(int fd, const std::uint8_t* data, std::size_t n) {
  if (fd < 0) return false;
  if (coalescing && SocketQueuedBytes(fd) == 0) SetCoalescing(fd, false);
  std::size_t done = 0;
  std::uint64_t lastProgress = MonotonicNowMs();
  while (done < n) {
    const ssize_t w = isSocket ? send(fd, data + done, n - done, MSG_NOSIGNAL)
                               : write(fd, data + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      lastProgress = MonotonicNowMs();
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (stalled) return false;
    const std::uint64_t waited = MonotonicNowMs() - lastProgress;
    if (waited >= static_cast<std::uint64_t>(stallMs)) {
      stalled = true;
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, stallMs - static_cast<int>(waited));
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
  }
  stalled = false;
  Pace(fd);
  return true;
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
