#include "driver/cpu_loop.h"

#include <chrono>
#include <cstdint>

#include "platform/int14/fd_io.h"

namespace driver {

namespace {
// Bytes moved from one line before the socket is looked at again.
constexpr int kLineBurst = 256;
// A wait with nothing due ends only for one of the descriptors.
constexpr int kNoTimeLimit = -1;
}  // namespace

CpuLoop::CpuLoop(pc98::Machine& machine, SocketCarrier& carrier, std::function<void()> checkSignals,
                 int wakeFd)
    : machine_(machine), carrier_(carrier), checkSignals_(std::move(checkSignals)), wakeFd_(wakeFd) {
  // done, stop, wake, the listening socket, the connections, the lines
  fds_.reserve(4 + kMaxConnections + pc98::kSerialPorts);
}

bool CpuLoop::FeedLine(int port) {
  int moved = 0;
  for (; moved < kLineBurst && machine_.FeedLine(port); ++moved) {
    while (machine_.DeliverInterrupt()) {
    }
  }
  return moved > 0;
}

CpuLoop::Outcome CpuLoop::Step(int doneFd, int stopFd, int timeoutMs) {
  if (checkSignals_) checkSignals_();
  carrier_.AnswerWaits();
  fds_.clear();
  fds_.push_back({doneFd, POLLIN, 0});
  fds_.push_back({stopFd, POLLIN, 0});
  // Only wakes the wait: the signal itself is checkSignals' to act on.
  fds_.push_back({wakeFd_, POLLIN, 0});
  constexpr std::size_t kCarrierFirst = 3;
  carrier_.AddPollFds(fds_);
  const std::size_t carrierCount = fds_.size() - kCarrierFirst;
  // Bytes read ahead from a line are fed without waiting for its descriptor.
  bool held = false;
  for (int p = 0; p < pc98::kSerialPorts; ++p) {
    fds_.push_back({machine_.WantsByte(p) ? machine_.LineFd(p) : -1, POLLIN, 0});
    held = held || (machine_.WantsByte(p) && machine_.LineHeld(p) != 0);
  }
  // A lost line's next try is the only deadline of the loop's own; bytes
  // read ahead are work at once.
  int wait = held ? 0 : timeoutMs;
  const int reopenMs = NextReopenMs(machine_, reopen_, int14::MonotonicNowMs());
  if (reopenMs >= 0 && (wait < 0 || reopenMs < wait)) wait = reopenMs;
  const int ready = ::poll(fds_.data(), fds_.size(), wait);
  if (ready > 0 || held) {
    if (fds_[0].revents != 0) return Outcome::kDone;
    if (fds_[1].revents != 0) return Outcome::kStopped;
    for (int p = 0; p < pc98::kSerialPorts; ++p) {
      if (fds_[kCarrierFirst + carrierCount + static_cast<std::size_t>(p)].revents != 0 ||
          (machine_.WantsByte(p) && machine_.LineHeld(p) != 0)) {
        FeedLine(p);
      }
    }
    carrier_.Serve(fds_.data() + kCarrierFirst, carrierCount);
  }
  ReopenLostLines(machine_, reopen_, int14::MonotonicNowMs());
  return Outcome::kGoOn;
}

bool CpuLoop::Pass(int doneFd, int timeoutMs) { return Step(doneFd, -1, timeoutMs) == Outcome::kGoOn; }

void CpuLoop::Run(int doneFd) { RunUntil(doneFd, -1); }

bool CpuLoop::RunUntil(int doneFd, int stopFd) {
  for (;;) {
    const Outcome o = Step(doneFd, stopFd, kNoTimeLimit);
    if (o != Outcome::kGoOn) return o == Outcome::kDone;
  }
}

bool CpuLoop::RunFor(int doneFd, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (Step(doneFd, -1, static_cast<int>(left.count())) == Outcome::kDone) {
      return true;
    }
  }
}

}  // namespace driver
