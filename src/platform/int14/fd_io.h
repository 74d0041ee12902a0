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

// How long a write may wait while the line takes nothing at all (a TNC that
// holds CTS, a peer that stopped reading) before the bytes are given up.
inline constexpr int kWriteStallMs = 10000;

// A line that can say how much it still holds keeps only this much ahead
// of what it has carried: a write that leaves more waits until the line is
// down to the low mark. So an upload's byte count is what the line sent, and
// a cancel goes out behind a fraction of a second of data (at 9600 bit/s
// 128 bytes take 0.13 s), while the line never runs dry between writes.
inline constexpr int kAheadHighBytes = 128;
inline constexpr int kAheadLowBytes = 64;
// How often the queue is looked at while a write waits for it.
inline constexpr int kAheadPollMs = 5;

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

// Writes to a non-blocking descriptor, waiting for writability between
// short writes. Once a write has run into the stall bound the line counts as
// stalled: later writes try once without waiting, so a wedged line costs one
// bound and not one per byte, until the line takes a whole write again.
struct FdWriter {
  bool isSocket = false;  // send with MSG_NOSIGNAL: a reset peer must not raise SIGPIPE
  bool stalled = false;
  int stallMs = kWriteStallMs;
  QueueProbe queued = nullptr;  // null: the line is not paced
  bool paceStalled = false;
  // A TCP socket sent with TCP_NODELAY, so that a key goes out at once. The
  // terminal writes a byte at a time, and while the peer takes bytes slowly
  // each byte would travel as a segment of its own; those fill a small
  // receive buffer with overhead and the line runs below its rate. So while
  // the line is backlogged (the writer had to wait for it) bytes are
  // coalesced; once everything written has been acknowledged, each byte
  // goes out at once again.
  bool coalesceWhenBacklogged = false;
  bool coalescing = false;

  // True when all n bytes went out.
  bool Write(int fd, const std::uint8_t* data, std::size_t n);

 private:
  // Waits (within the stall bound) until the line holds at most the low
  // mark, once it holds more than the high mark.
  void Pace(int fd);
  void SetCoalescing(int fd, bool on);
};

// One non-blocking read: the count, 0 when nothing waits, or -1 when the
// line is gone (end of file or an error other than "try again"). A socket
// is read with MSG_DONTWAIT, so it need not be switched to non-blocking.
long ReadFd(int fd, std::uint8_t* data, std::size_t capacity, bool socket = false);
// One non-blocking write: the bytes taken, 0 when the line takes nothing
// now, or -1 when it is gone. A socket is written without SIGPIPE.
long WriteOnce(int fd, const std::uint8_t* data, std::size_t n, bool socket);

}  // namespace int14
