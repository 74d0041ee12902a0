#include "platform/int14/resident_service.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/int14/fd_io.h"

namespace int14 {

namespace {

// Rates of function 0's index, as the PC-98 service numbers them (0 and 1
// name no rate).
constexpr std::uint32_t kRateOfIndex[] = {0,    0,    38400, 19200, 9600, 4800,
                                          2400, 1200, 600,   300,   150,  75};

// A send that failed this way will not succeed on this line again; a stall
// (the TNC holding its input) is not one of them.
bool LineGoneError(int error) {
  return error == EPIPE || error == ECONNRESET || error == EIO || error == ENXIO ||
         error == ENODEV || error == ENOTCONN;
}

}  // namespace

ResidentService::ResidentService(const ComLines& lines)
    : ResidentService(std::vector<std::unique_ptr<Endpoint>>(lines.entries.size())) {
  for (std::size_t i = 0; i < lines.entries.size(); ++i) {
    Line& line = lines_[i];
    line.name = lines.entries[i];
    if (!line.name.empty()) line.endpoint = MakeEndpoint(line.name, line.badEntry);
  }
}

std::string ResidentService::LineProblem(std::uint8_t port) const {
  if (port >= lines_.size()) {
    const std::size_t n = lines_.size();
    return "not in the line table, which has " + std::to_string(n) + (n == 1 ? " entry" : " entries");
  }
  const Line& line = lines_[port];
  if (line.name.empty() && !line.endpoint) return "no endpoint in the line table";
  if (!line.endpoint) return line.name + ": not an endpoint: " + line.badEntry;
  if (line.open) return {};
  const std::string_view why = line.endpoint->OpenError();
  return line.name + ": " + (why.empty() ? std::string("cannot be opened") : std::string(why));
}

ResidentService::ResidentService(std::vector<std::unique_ptr<Endpoint>> endpoints)
    : lines_(endpoints.size()),
      pollSet_(endpoints.size() + 2),
      pollLine_(endpoints.size() + 2) {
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
  if (!force && line.attempted && now - line.lastAttemptMs < line.retryMs) return false;
  line.attempted = true;
  line.lastAttemptMs = now;
  if (!line.endpoint->Open()) {
    if (line.everOpened) line.retryMs = std::min(line.retryMs * 2, kLongestReopenMs);
    return false;
  }
  if (line.everOpened) --lostLines_;
  line.open = true;
  line.everOpened = true;
  line.openedMs = now;
  line.working = false;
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
    const std::uint64_t due = line.lastAttemptMs + line.retryMs;
    const int wait = due > now ? static_cast<int>(due - now) : 0;
    if (next < 0 || wait < next) next = wait;
  }
  return next;
}

bool ResidentService::MarkSteady(Line& line, std::uint64_t now) {
  if (!line.open || line.working || now - line.openedMs < kSteadyLineMs) return false;
  line.working = true;
  return true;
}

int ResidentService::NextSteadyMs(std::uint64_t now) const {
  int next = -1;
  for (const Line& line : lines_) {
    // Only a line lost before has a notice waiting for it to be steady.
    if (!line.open || line.working || line.losses == 0) continue;
    const std::uint64_t due = line.openedMs + kSteadyLineMs;
    const int wait = due > now ? static_cast<int>(due - now) : 0;
    if (next < 0 || wait < next) next = wait;
  }
  return next;
}

void ResidentService::Lost(Line& line, int error) {
  const std::uint64_t now = MonotonicNowMs();
  const std::string_view reason = LossReason(*line.endpoint, error);
  line.reasonLength = std::min(reason.size(), line.reason.size());
  std::copy_n(reason.data(), line.reasonLength, line.reason.begin());
  line.endpoint->Close();
  line.open = false;
  ++lostLines_;
  ++line.losses;
  // A line that did not work for long after its open is tried less often.
  const bool working = line.working || now - line.openedMs >= kSteadyLineMs;
  line.retryMs = working ? kReopenIntervalMs : std::min(line.retryMs * 2, kLongestReopenMs);
  line.working = false;
  line.lastAttemptMs = now;
}

void ResidentService::Fill(Line& line) {
  if (!line.open || line.count != 0) return;
  line.head = 0;
  errno = 0;
  const long n = line.endpoint->Read(line.ring.data(), line.ring.size());
  if (n < 0) {
    Lost(line, errno);
    return;
  }
  line.count = static_cast<std::size_t>(n);
  if (n > 0) line.working = true;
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
      // A byte for a line that is away is refused; one for a line that is up
      // waits for room as long as the line keeps it (kWriteHoldLimitMs).
      if (line.open) {
        errno = 0;
        if (!line.endpoint->Write(&al, 1) && LineGoneError(errno)) Lost(line, errno);
      }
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

long ResidentService::WriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n) {
  if (port >= lines_.size() || !lines_[port].endpoint) return -1;
  Line& line = lines_[port];
  if (lostLines_ != 0) Reopen(MonotonicNowMs());
  if (!line.everOpened) TryOpen(line, MonotonicNowMs(), false);
  if (!line.open) return -1;
  errno = 0;
  const long taken = line.endpoint->Offer(data, n);
  if (taken < 0) {
    Lost(line, errno);
    return -1;
  }
  return taken;
}

void ResidentService::EndOfMessage(std::uint8_t port) {
  if (port >= lines_.size() || !lines_[port].open) return;
  lines_[port].endpoint->EndOfMessage();
}

void ResidentService::WaitRoom(std::uint8_t port, int extraFd, int timeoutMs) {
  if (port >= lines_.size() || !lines_[port].open) return;
  lines_[port].endpoint->WaitRoom(extraFd, timeoutMs);
}

std::size_t ResidentService::ReceiveBurst(std::uint8_t port, std::uint8_t* out, std::size_t max) {
  if (port >= lines_.size() || !lines_[port].endpoint) return 0;
  Line& line = lines_[port];
  // The same steps as a status call before the reads.
  if (lostLines_ != 0) Reopen(MonotonicNowMs());
  if (!line.everOpened) TryOpen(line, MonotonicNowMs(), false);
  Fill(line);
  // Fill reads into the ring from its start, so the waiting bytes never wrap.
  const std::size_t n = std::min(max, line.count);
  std::copy_n(line.ring.begin() + static_cast<std::ptrdiff_t>(line.head), n, out);
  line.head += n;
  line.count -= n;
  return n;
}

LineState ResidentService::State(std::uint8_t port) {
  if (port >= lines_.size() || !lines_[port].endpoint) return {};
  Line& line = lines_[port];
  if (lostLines_ != 0) Reopen(MonotonicNowMs());
  // A line that nothing reads (a text upload only sends) is looked at here.
  Fill(line);
  MarkSteady(line, MonotonicNowMs());
  LineState state;
  // Until it has worked for a while, a reopened line does not count as back:
  // one that fails at once each time is said to be lost once.
  state.up = line.open && (line.working || line.losses == 0);
  state.losses = line.losses;
  state.endpoint = line.name;
  state.reason = std::string_view(line.reason.data(), line.reasonLength);
  return state;
}

void ResidentService::WaitInput(int extraFd, int timeoutMs) {
  const std::uint64_t start = MonotonicNowMs();
  // A negative time-out waits for input without a limit, as poll does.
  const bool forever = timeoutMs < 0;
  const std::uint64_t deadline = start + static_cast<std::uint64_t>(forever ? 0 : timeoutMs);
  for (;;) {
    const std::uint64_t now = MonotonicNowMs();
    Reopen(now);
    bool back = false;
    for (Line& line : lines_) {
      if (line.count != 0) return;
      if (MarkSteady(line, now) && line.losses != 0) back = true;
    }
    // A line back for good: the caller looks at its state.
    if (back) return;
    std::size_t n = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!lines_[i].open || lines_[i].endpoint->Fd() < 0) continue;
      pollSet_[n] = pollfd{lines_[i].endpoint->Fd(), POLLIN, 0};
      pollLine_[n++] = i;
    }
    const std::size_t lineFds = n;
    if (extraFd >= 0) pollSet_[n++] = pollfd{extraFd, POLLIN, 0};
    if (wakeFd_ >= 0) pollSet_[n++] = pollfd{wakeFd_, POLLIN, 0};

    // The wait ends at the caller's time, or earlier when the service has
    // something of its own to do: it blocks for nothing else.
    int wait = forever ? -1 : now < deadline ? static_cast<int>(deadline - now) : 0;
    bool ownFirst = false;
    for (const int due : {NextRetryMs(now), NextSteadyMs(now)}) {
      if (due >= 0 && (wait < 0 || due < wait)) {
        wait = due;
        ownFirst = true;
      }
    }
    const int r = poll(pollSet_.data(), n, wait);
    if (r < 0 && errno != EINTR) return;
    bool ready = false;
    for (std::size_t k = 0; k < n && r > 0; ++k) {
      if (pollSet_[k].revents == 0) continue;
      ready = true;
      if (k < lineFds) Fill(lines_[pollLine_[k]]);
    }
    if (ready || r < 0) return;
    if (!ownFirst) return;  // the time-out ran out
  }
}

}  // namespace int14
