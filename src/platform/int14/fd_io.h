// Non-blocking descriptor reads and writes shared by the line endpoints and
// the simulator's host side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace int14 {

// The monotonic clock in microseconds and in milliseconds.
std::uint64_t MonotonicNowMicros();
std::uint64_t MonotonicNowMs();

void SetNonBlocking(int fd);

// A line that can say how much it still holds keeps only this much ahead
// of what it has carried: a line at the high mark takes nothing more until
// it is down to the low mark. So an upload's byte count is what the line
// sent, and a cancel goes out behind a fraction of a second of data (at
// 9600 bit/s 128 bytes take 0.13 s), while the line never runs dry between
// writes.
inline constexpr int kAheadHighBytes = 128;
inline constexpr int kAheadLowBytes = 64;
// How often the queue is looked at while a writer waits for it to drain,
// where the line's rate does not say when it will have.
inline constexpr int kAheadPollMs = 5;
// The longest a write that must take every byte (a control message, a key)
// waits for a line that takes nothing; the sending loops have their own.
inline constexpr int kWriteHoldLimitMs = 120000;

// Bytes written to fd that the line has not carried yet, or -1 when it
// cannot tell.
using QueueProbe = int (*)(int fd);
int TtyOutputQueue(int fd);     // a serial device: its output queue
// A TCP socket: bytes not sent yet. Those sent but not acknowledged are
// not counted: a peer opens its window in large steps, and a writer that
// waited for their acknowledgement would leave the window unused.
int SocketUnsentBytes(int fd);
// A TCP socket: bytes not yet acknowledged by the peer (sent or not).
int SocketQueuedBytes(int fd);

// Writes to a non-blocking descriptor. Offer takes what the line has room
// for now and never waits; WaitRoom sleeps until it may have room again.
// Nothing is ever given up while the line is there: a writer that must get
// every byte out loops on the two.
struct FdWriter {
  bool isSocket = false;  // send with MSG_NOSIGNAL: a reset peer must not raise SIGPIPE
  QueueProbe queued = nullptr;  // null: the line is not paced
  // The line's rate in bytes per second, for how long a queue takes to
  // drain (0: unknown, the queue is looked at every kAheadPollMs).
  std::uint32_t bytesPerSecond = 0;
  // A TCP socket sent with TCP_NODELAY, so that a key goes out at once. While
  // the peer takes bytes slowly each small write would travel as a segment of
  // its own; those fill a small receive buffer with overhead and the line
  // runs below its rate. So while the line is backlogged bytes are coalesced;
  // once everything written has been acknowledged, each write goes out at
  // once again.
  bool coalesceWhenBacklogged = false;
  bool coalescing = false;

  // Up to n bytes: the count taken (0: no room now), or -1 when the line is
  // gone. The queue is looked at once per offer.
  long Offer(int fd, const std::uint8_t* data, std::size_t n);
  // Returns once the line may take bytes again, extraFd (-1: none) is
  // readable, or timeoutMs pass; at once when the last offer found room.
  void WaitRoom(int fd, int extraFd, int timeoutMs);
  // All n bytes, waiting as long as the line keeps taking some within
  // kWriteHoldLimitMs; false when it is gone or held longer.
  bool Write(int fd, const std::uint8_t* data, std::size_t n);
  // Forgets the last offer's waits (a new descriptor).
  void Reset();

 private:
  void SetCoalescing(int fd, bool on);
  bool draining_ = false;  // the queue reached the high mark: wait for the low one
  bool full_ = false;      // the descriptor took nothing: wait for it to be writable
  int lastHeld_ = 0;
  int unmovedLooks_ = 0;  // offers in a row that found the queue as it was
};

// Every byte of data through offer (the count it took, negative when the
// line is gone) and wait (for room, at most the milliseconds given), as long
// as the line takes some within kWriteHoldLimitMs; false when it is gone or
// held longer.
template <typename Offer, typename Wait>
bool OfferEvery(const std::uint8_t* data, std::size_t n, Offer offer, Wait wait) {
  std::size_t done = 0;
  std::uint64_t lastProgress = MonotonicNowMs();
  while (done < n) {
    const long w = offer(data + done, n - done);
    if (w < 0) return false;
    const std::uint64_t now = MonotonicNowMs();
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      lastProgress = now;
      continue;
    }
    if (now - lastProgress >= static_cast<std::uint64_t>(kWriteHoldLimitMs)) return false;
    wait(kWriteHoldLimitMs - static_cast<int>(now - lastProgress));
  }
  return true;
}

// One non-blocking read: the count, 0 when nothing waits, or -1 when the
// line is gone (end of file or an error other than "try again"). A socket
// is read with MSG_DONTWAIT, so it need not be switched to non-blocking.
long ReadFd(int fd, std::uint8_t* data, std::size_t capacity, bool socket = false);
// One non-blocking write: the bytes taken, 0 when the line takes nothing
// now, or -1 when it is gone. A socket is written without SIGPIPE.
long WriteOnce(int fd, const std::uint8_t* data, std::size_t n, bool socket);

}  // namespace int14
