#include "platform/int14/resident_service.h"

#include <cerrno>

#include "platform/int14/fd_io.h"

namespace int14 {

namespace {

// Rates of function 0's index, as the PC-98 service numbers them (0 and 1
// name no rate).
constexpr std::uint32_t kRateOfIndex[] = {0,    0,    38400, 19200, 9600, 4800,
                                          2400, 1200, 600,   300,   150,  75};

std::vector<std::unique_ptr<Endpoint>> EndpointsOf(const ComLines& lines) {
  std::vector<std::unique_ptr<Endpoint>> endpoints;
  for (const std::string& entry : lines.entries) endpoints.push_back(MakeEndpoint(entry));
  return endpoints;
}

}  // namespace

ResidentService::ResidentService(const ComLines& lines) : ResidentService(EndpointsOf(lines)) {}

ResidentService::ResidentService(std::vector<std::unique_ptr<Endpoint>> endpoints)
    : lines_(endpoints.size()),
      pollSet_(endpoints.size() + 1),
      pollLine_(endpoints.size() + 1) {
  for (std::size_t i = 0; i < endpoints.size(); ++i) lines_[i].endpoint = std::move(endpoints[i]);
}

bool ResidentService::LineOpen(std::uint8_t port) const {
  return port < lines_.size() && lines_[port].open;
}

std::size_t ResidentService::Buffered(std::uint8_t port) const {
  return port < lines_.size() ? lines_[port].count : 0;
}

bool ResidentService::TryOpen(Line& line, std::uint64_t now, bool force) {
  if (line.open) return true;
  if (!line.endpoint) return false;
  if (!force && line.attempted && now - line.lastAttemptMs < kReopenIntervalMs) return false;
  line.attempted = true;
  line.lastAttemptMs = now;
  if (!line.endpoint->Open()) return false;
  if (line.everOpened) --lostLines_;
  line.open = true;
  line.everOpened = true;
  return true;
}

void ResidentService::Reopen(std::uint64_t now) {
  if (lostLines_ == 0) return;
  for (Line& line : lines_) {
    if (!line.open && line.everOpened) TryOpen(line, now, false);
  }
}

int ResidentService::NextRetryMs(std::uint64_t now) const {
  int next = -1;
  for (const Line& line : lines_) {
    if (line.open || !line.everOpened) continue;
    const std::uint64_t due = line.lastAttemptMs + kReopenIntervalMs;
    const int wait = due > now ? static_cast<int>(due - now) : 0;
    if (next < 0 || wait < next) next = wait;
  }
  return next;
}

void ResidentService::Lost(Line& line) {
  line.endpoint->Close();
  line.open = false;
  ++lostLines_;
  line.lastAttemptMs = MonotonicNowMs();
}

void ResidentService::Fill(Line& line) {
  if (!line.open || line.count != 0) return;
  line.head = 0;
  const long n = line.endpoint->Read(line.ring.data(), line.ring.size());
  if (n < 0) {
    Lost(line);
    return;
  }
  line.count = static_cast<std::size_t>(n);
}

std::uint16_t ResidentService::Status(const Line& line) const {
  std::uint16_t status = line.open ? kStatusReadyToSend : 0;
  if (line.count != 0) status |= kStatusReceiveWaiting;
  return status;
}

std::uint16_t ResidentService::Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) {
  const std::size_t port = dx & 0xFF;  // DL; DH is not looked at
  if (port >= lines_.size() || !lines_[port].endpoint) return 0;  // never served
  Line& line = lines_[port];
  // The clock is read only while a line is lost or not yet opened: status and
  // read of a working line stay as cheap as the buffer.
  if (lostLines_ != 0) Reopen(MonotonicNowMs());

  if (ah == kFnProbe) {
    if (TryOpen(line, MonotonicNowMs(), !line.everOpened)) return kProbeAnswer;
    // A line lost after it was served stays served while it is reopened.
    return line.everOpened ? kProbeAnswer : 0;
  }
  // Nothing needs a probe first: a line is opened on its first use.
  if (!line.everOpened) TryOpen(line, MonotonicNowMs(), false);

  switch (ah) {
    case kFnStatus:
      Fill(line);
      return Status(line);
    case kFnRead: {
      Fill(line);
      if (line.count == 0) return Status(line);
      const std::uint8_t byte = line.ring[line.head];
      line.head = (line.head + 1) % line.ring.size();
      --line.count;
      return static_cast<std::uint16_t>((Status(line) & 0xFF00) | byte);
    }
    case kFnWrite:
      // A byte for a line that is away, or that would not take it within the
      // stall bound, is dropped.
      if (line.open) line.endpoint->Write(&al, 1);
      return static_cast<std::uint16_t>((ah << 8) | al);
    case kFnHold:
      if (line.open) line.endpoint->SetRts(false);
      return 0;
    case kFnResume:
      if (line.open) line.endpoint->SetRts(true);
      return 0;
    case kFnRate:
      if (al < std::size(kRateOfIndex) && kRateOfIndex[al] != 0) {
        line.endpoint->SetRate(kRateOfIndex[al]);
      }
      return 0;
    default:  // 7 and every higher code: a break
      if (line.open) line.endpoint->SendBreak();
      return 0;
  }
}

void ResidentService::WaitInput(int extraFd, int timeoutMs) {
  const std::uint64_t start = MonotonicNowMs();
  // A negative time-out waits for input without a limit, as poll does.
  const bool forever = timeoutMs < 0;
  const std::uint64_t deadline = start + static_cast<std::uint64_t>(forever ? 0 : timeoutMs);
  for (;;) {
    const std::uint64_t now = MonotonicNowMs();
    Reopen(now);
    for (const Line& line : lines_) {
      if (line.count != 0) return;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!lines_[i].open || lines_[i].endpoint->Fd() < 0) continue;
      pollSet_[n] = pollfd{lines_[i].endpoint->Fd(), POLLIN, 0};
      pollLine_[n++] = i;
    }
    const std::size_t lineFds = n;
    if (extraFd >= 0) pollSet_[n++] = pollfd{extraFd, POLLIN, 0};

    int wait = forever ? -1 : now < deadline ? static_cast<int>(deadline - now) : 0;
    const int retry = NextRetryMs(now);
    const bool retryFirst = retry >= 0 && (wait < 0 || retry < wait);
    if (retryFirst) wait = retry;
    const int r = poll(pollSet_.data(), n, wait);
    if (r < 0 && errno != EINTR) return;
    bool ready = false;
    for (std::size_t k = 0; k < n && r > 0; ++k) {
      if (pollSet_[k].revents == 0) continue;
      ready = true;
      if (k < lineFds) Fill(lines_[pollLine_[k]]);
    }
    if (ready || r < 0) return;
    if (!retryFirst) return;  // the time-out ran out
  }
}

}  // namespace int14
