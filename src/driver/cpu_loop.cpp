#include "driver/cpu_loop.h"

#include "platform/int14/fd_io.h"

namespace driver {

namespace {
// Bytes moved from one line before the socket is looked at again.
constexpr int kLineBurst = 256;
// Lost lines are reopened and signals looked at at least this often.
constexpr int kPassTimeoutMs = 500;
}  // namespace

CpuLoop::CpuLoop(pc98::Machine& machine, SocketCarrier& carrier, std::function<void()> checkSignals)
    : machine_(machine), carrier_(carrier), checkSignals_(std::move(checkSignals)) {
  fds_.reserve(2 + kMaxConnections + pc98::kSerialPorts);
}

void CpuLoop::FeedLine(int port) {
  for (int i = 0; i < kLineBurst && machine_.FeedLine(port); ++i) {
    while (machine_.DeliverInterrupt()) {
    }
  }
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
  const int ready = ::poll(fds_.data(), fds_.size(), timeoutMs);
  if (ready > 0) {
    if (fds_[0].revents != 0) return false;
    for (int p = 0; p < pc98::kSerialPorts; ++p) {
      if (fds_[1 + carrierCount + static_cast<std::size_t>(p)].revents != 0) FeedLine(p);
    }
    carrier_.Serve(fds_.data() + 1, carrierCount);
  }
  machine_.MaintainLines(int14::MonotonicNowMs());
  return true;
}

void CpuLoop::Run(int doneFd) {
  while (Pass(doneFd, kPassTimeoutMs)) {
  }
}

}  // namespace driver
