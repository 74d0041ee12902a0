#include "driver/cpu_loop.h"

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
  fds_.reserve(2 + kMaxConnections + pc98::kSerialPorts);
}

bool CpuLoop::FeedLine(int port) {
  int moved = 0;
  for (; moved < kLineBurst && machine_.FeedLine(port); ++moved) {
    while (machine_.DeliverInterrupt()) {
    }
  }
  return moved > 0;
}

bool CpuLoop::Pass(int doneFd, int timeoutMs) {
  if (checkSignals_) checkSignals_();
  carrier_.AnswerWaits();
  fds_.clear();
  fds_.push_back({doneFd, POLLIN, 0});
  carrier_.AddPollFds(fds_);
  const std::size_t carrierCount = fds_.size() - 1;
  for (int p = 0; p < pc98::kSerialPorts; ++p) {
    fds_.push_back({machine_.WantsByte(p) ? machine_.LineFd(p) : -1, POLLIN, 0});
  }
  const auto now = std::chrono::steady_clock::now();
  const int ready = ::poll(fds_.data(), fds_.size(), now - lastActive_ < kBusySpin ? 0 : timeoutMs);
  if (ready > 0) {
    if (fds_[0].revents != 0) return false;
    bool active = false;
    for (int p = 0; p < pc98::kSerialPorts; ++p) {
      if (fds_[1 + carrierCount + static_cast<std::size_t>(p)].revents != 0) active = FeedLine(p) || active;
    }
    active = carrier_.Serve(fds_.data() + 1, carrierCount) || active;
    if (active) lastActive_ = std::chrono::steady_clock::now();
  }
  machine_.MaintainLines(int14::MonotonicNowMs());
  return true;
}

void CpuLoop::Run(int doneFd) {
  while (Pass(doneFd, kPassTimeoutMs)) {
  }
}

}  // namespace driver
