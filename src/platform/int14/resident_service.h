// ResidentService: the host's own INT 14h service over the line table.
//
// Each port's endpoint is opened on the first call that needs it (the
// terminal's probe) and kept open. Received bytes are read from the line in
// blocks into a fixed ring per port, so status and receive of bytes already
// read cost no system call. A line that goes away is closed and opened again
// from within later calls and waits, at most every kReopenIntervalMs; while
// it is away nothing is received and sent bytes are refused. A byte for a
// line that is up is never dropped: a write waits for room (WriteBlock
// does not, and the sending loops wait with WaitRoom, keys still read). A line that is
// lost again soon after each open (a simulator that cannot start) is tried
// less and less often, up to kLongestReopenMs. No threads.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/int14/com_lines.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/int14.h"

namespace int14 {

inline constexpr std::uint64_t kReopenIntervalMs = 500;
inline constexpr std::uint64_t kLongestReopenMs = 30000;
// A line that stays open this long (or brings data) counts as working again.
inline constexpr std::uint64_t kSteadyLineMs = 3000;
inline constexpr std::size_t kReceiveRingSize = 4096;

class ResidentService final : public Int14 {
 public:
  explicit ResidentService(const ComLines& lines);
  // Entry k serves port k; a null entry is a port that is never served.
  explicit ResidentService(std::vector<std::unique_ptr<Endpoint>> endpoints);

  std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) override;
  void WaitInput(int extraFd, int timeoutMs) override;
  long WriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n) override;
  void WaitRoom(std::uint8_t port, int extraFd, int timeoutMs) override;
  // To the port's endpoint, while its line is open.
  void EndOfMessage(std::uint8_t port) override;
  // Straight from the ring: one copy, and a read of the line when it is empty.
  std::size_t ReceiveBurst(std::uint8_t port, std::uint8_t* out, std::size_t max) override;
  LineState State(std::uint8_t port) override;
  std::string LineProblem(std::uint8_t port) const override;

  // Whether the port's line is open now (false beyond the table).
  bool LineOpen(std::uint8_t port) const;
  // Bytes received from the port's line and not yet taken by a read.
  std::size_t Buffered(std::uint8_t port) const;

 private:
  struct Line {
    std::unique_ptr<Endpoint> endpoint;  // null: an entry this build cannot serve
    std::string badEntry;                // why the entry names no endpoint
    bool open = false;
    bool everOpened = false;  // served: reopened in the background once lost
    bool attempted = false;
    std::uint64_t lastAttemptMs = 0;
    std::uint64_t retryMs = kReopenIntervalMs;  // the pause before the next attempt
    std::uint64_t openedMs = 0;
    bool working = false;  // open and steady, or data came since the open
    std::uint32_t losses = 0;
    std::string name;
    std::array<char, 160> reason{};
    std::size_t reasonLength = 0;
    std::array<std::uint8_t, kReceiveRingSize> ring{};
    std::size_t head = 0;   // oldest byte
    std::size_t count = 0;  // bytes waiting
  };

  bool TryOpen(Line& line, std::uint64_t now, bool force);
  void Reopen(std::uint64_t now);  // every lost line whose retry time has come
  void Fill(Line& line);           // reads the line when its ring is empty
  void Lost(Line& line, int error);
  std::uint16_t Status(const Line& line) const;
  // Milliseconds until the next reopen attempt is due, or -1 when none is.
  int NextRetryMs(std::uint64_t now) const;
  // A line open long enough counts as working; true when it just came to.
  static bool MarkSteady(Line& line, std::uint64_t now);
  // Milliseconds until a line lost before and open again counts as back, or -1.
  int NextSteadyMs(std::uint64_t now) const;

  std::vector<Line> lines_;
  std::size_t lostLines_ = 0;  // lines served once and now away
  std::vector<pollfd> pollSet_;  // sized once: every line, the extra and the wake descriptor
  std::vector<std::size_t> pollLine_;
};

}  // namespace int14
