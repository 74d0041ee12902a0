// Non-blocking descriptor reads and writes shared by the line endpoints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace int14 {

// Milliseconds of the monotonic clock.
std::uint64_t MonotonicNowMs();

// How long a write may wait while the line takes nothing at all (a TNC that
// holds CTS, a peer that stopped reading) before the bytes are given up.
inline constexpr int kWriteStallMs = 10000;

// Writes to a non-blocking descriptor, waiting for writability between
// short writes. Once a write has run into the stall bound the line counts as
// stalled: later writes try once without waiting, so a wedged line costs one
// bound and not one per byte, until the line takes a whole write again.
struct FdWriter {
  bool isSocket = false;  // send with MSG_NOSIGNAL: a reset peer must not raise SIGPIPE
  bool stalled = false;
  int stallMs = kWriteStallMs;

  // True when all n bytes went out.
  bool Write(int fd, const std::uint8_t* data, std::size_t n);
};

// One non-blocking read: the count, 0 when nothing waits, or -1 when the
// line is gone (end of file or an error other than "try again").
long ReadFd(int fd, std::uint8_t* data, std::size_t capacity);

}  // namespace int14
