#include "driver/cpu_loop.h"

#include <algorithm>
#include <cstdint>

#include "platform/int14/fd_io.h"

namespace driver {

namespace {
// Bytes moved from one line before the socket is looked at again.
constexpr int kLineBurst = 256;
// Lost lines are reopened and signals looked at at least this often.
constexpr int kPassTimeoutMs = 500;
// After a request or a received byte the next one usually follows within
// microseconds (the terminal asks for status, then reads); looking again
// this long before sleeping saves the wake-ups of a blocking poll.
constexpr auto kBusySpin = std::chrono::microseconds(100);
}  // namespace

CpuLoop::CpuLoop(pc98::Machine& machine, SocketCarrier& carrier, std::function<void()> checkSignals)
    : machine_(machine), carrier_(carrier), checkSignals_(std::move(checkSignals)) {
  // done, stop, the listening socket, the connections, the lines
  fds_.reserve(3 + kMaxConnections + pc98::kSerialPorts);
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
  constexpr std::size_t kCarrierFirst = 2;
  carrier_.AddPollFds(fds_);
  const std::size_t carrierCount = fds_.size() - kCarrierFirst;
  // Bytes read ahead from a line are fed without waiting for its descriptor.
  bool held = false;
  for (int p = 0; p < pc98::kSerialPorts; ++p) {
    fds_.push_back({machine_.WantsByte(p) ? machine_.LineFd(p) : -1, POLLIN, 0});
    held = held || (machine_.WantsByte(p) && machine_.LineHeld(p) != 0);
  }
  const auto now = std::chrono::steady_clock::now();
  const int ready = ::poll(fds_.data(), fds_.size(), held || now - lastActive_ < kBusySpin ? 0 : timeoutMs);
  if (ready > 0 || held) {
    if (fds_[0].revents != 0) return Outcome::kDone;
    if (fds_[1].revents != 0) return Outcome::kStopped;
    bool active = false;
    for (int p = 0; p < pc98::kSerialPorts; ++p) {
      if (fds_[kCarrierFirst + carrierCount + static_cast<std::size_t>(p)].revents != 0 ||
          (machine_.WantsByte(p) && machine_.LineHeld(p) != 0)) {
        active = FeedLine(p) || active;
      }
    }
    active = carrier_.Serve(fds_.data() + kCarrierFirst, carrierCount) || active;
    if (active) lastActive_ = std::chrono::steady_clock::now();
  }
  ReopenLostLines(machine_, reopen_, int14::MonotonicNowMs());
  return Outcome::kGoOn;
}

bool CpuLoop::Pass(int doneFd, int timeoutMs) { return Step(doneFd, -1, timeoutMs) == Outcome::kGoOn; }

void CpuLoop::Run(int doneFd) { RunUntil(doneFd, -1); }

bool CpuLoop::RunUntil(int doneFd, int stopFd) {
  for (;;) {
    const Outcome o = Step(doneFd, stopFd, kPassTimeoutMs);
    if (o != Outcome::kGoOn) return o == Outcome::kDone;
  }
}

bool CpuLoop::RunFor(int doneFd, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (Step(doneFd, -1, static_cast<int>(std::min<std::int64_t>(left.count(), kPassTimeoutMs))) == Outcome::kDone) {
      return true;
    }
  }
}

}  // namespace driver
