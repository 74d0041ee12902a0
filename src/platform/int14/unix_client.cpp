#include "platform/int14/unix_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/int14/fd_io.h"

namespace int14 {

namespace {
// A driver that does not answer within this long is taken as gone (the
// longest call, a send that waits for the USART, is far shorter).
constexpr int kAnswerTimeoutMs = 15000;
constexpr std::uint64_t kReconnectIntervalMs = 500;
}  // namespace

UnixClient::UnixClient(std::string path) : path_(std::move(path)) {}

UnixClient::~UnixClient() {
  if (fd_ >= 0) ::close(fd_);
}

LineState UnixClient::State(std::uint8_t port) {
  LineState state;
  const std::uint64_t now = MonotonicNowMs();
  if (!gone_ && (!stateKnown_ || port != statePort_ || now - stateAtMs_ >= kStateIntervalMs)) {
    const std::uint8_t request[kRequestSize] = {0, port, 0, kRequestState};
    stateKnown_ = Exchange(request, state_.data(), state_.size());
    statePort_ = port;
    stateAtMs_ = now;
  }
  if (gone_) {
    state.up = false;
    state.serviceGone = true;
    return state;
  }
  if (!stateKnown_) return state;
  state.up = state_[0] != 0;
  state.losses = static_cast<std::uint32_t>(state_[1]) | static_cast<std::uint32_t>(state_[2]) << 8 |
                 static_cast<std::uint32_t>(state_[3]) << 16 | static_cast<std::uint32_t>(state_[4]) << 24;
  // Two texts, each ended by 0; whatever the driver sent, neither runs past
  // the answer.
  const std::string_view texts(reinterpret_cast<const char*>(state_.data() + 5), state_.size() - 5);
  const std::size_t first = texts.find('\0');
  state.endpoint = texts.substr(0, first);
  if (first != std::string_view::npos) {
    const std::string_view rest = texts.substr(first + 1);
    state.reason = rest.substr(0, rest.find('\0'));
  }
  return state;
}

void UnixClient::Drop() {
  // Only a connection that worked can break; the destructor's drop is none.
  if (fd_ >= 0) gone_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  waitOpen_ = false;
}

bool UnixClient::Connected() {
  if (fd_ >= 0) return true;
  const std::uint64_t now = MonotonicNowMs();
  if (everTried_ && now - lastConnectMs_ < kReconnectIntervalMs) return false;
  everTried_ = true;
  lastConnectMs_ = now;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  timeval timeout{kAnswerTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  fd_ = fd;
  return true;
}

bool UnixClient::ReadAll(std::uint8_t* data, std::size_t size) {
  // The answer is waited for asleep, not spun for: the driver's wake-up is
  // the same either way.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd_, data + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // closed, reset, or no answer in time
    }
  }
  return true;
}

bool UnixClient::Send(const std::uint8_t (&request)[kRequestSize]) {
  if (!Connected()) return false;
  ssize_t sent = 0;
  do {
    sent = ::send(fd_, request, kRequestSize, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(kRequestSize)) {
    Drop();
    return false;
  }
  // The answer to a wait still open comes first.
  if (waitOpen_) {
    std::uint8_t waitAnswer[kAnswerSize];
    if (!ReadAll(waitAnswer, kAnswerSize)) {
      Drop();
      return false;
    }
    TakeWaitAnswer(waitAnswer);
  }
  return true;
}

bool UnixClient::Exchange(const std::uint8_t (&request)[kRequestSize], std::uint8_t* answer,
                          std::size_t size) {
  if (!Send(request)) return false;
  if (!ReadAll(answer, size)) {
    Drop();
    return false;
  }
  return true;
}

std::uint16_t UnixClient::Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) {
  const std::uint8_t request[kRequestSize] = {ah, al, static_cast<std::uint8_t>(dx), kRequestCall};
  std::uint8_t answer[kAnswerSize] = {0, 0};
  if (!Exchange(request, answer, kAnswerSize)) return 0;
  return static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
}

std::size_t UnixClient::ReceiveBurst(std::uint8_t port, std::uint8_t* out, std::size_t max) {
  max = std::min(max, kBurstMax);
  const std::uint8_t request[kRequestSize] = {static_cast<std::uint8_t>(max >> 8),
                                              static_cast<std::uint8_t>(max & 0xFF), port,
                                              kRequestBurst};
  std::uint8_t header[kBurstHeaderSize] = {0, 0};
  if (!Send(request) || !ReadAll(header, sizeof header)) {
    Drop();
    return 0;
  }
  const std::size_t n = static_cast<std::size_t>(header[0] | header[1] << 8);
  // A driver that sends more than was asked for breaks the protocol.
  if (n > max || !ReadAll(out, n)) {
    Drop();
    return 0;
  }
  return n;
}

bool UnixClient::ReadFunctionKey(int key, KeyBlock& block) {
  if (key < 1 || key > kFunctionKeyCount) return false;
  const std::uint8_t request[kRequestSize] = {0, static_cast<std::uint8_t>(key), 0, kRequestKey};
  return Exchange(request, block.data(), block.size());
}

void UnixClient::WaitInput(int extraFd, int timeoutMs) {
  if (Connected() && !waitOpen_) {
    const std::uint8_t request[kRequestSize] = {0, 0, 0, kRequestWait};
    if (::send(fd_, request, kRequestSize, MSG_NOSIGNAL) == static_cast<ssize_t>(kRequestSize)) {
      waitOpen_ = true;
    } else {
      Drop();
    }
  }
  pollfd fds[3] = {{fd_, POLLIN, 0}, {extraFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int driverFd = fd_;
  // Without a connection the next try to connect is what ends the wait.
  if (driverFd < 0 && (timeoutMs < 0 || timeoutMs > static_cast<int>(kReconnectIntervalMs))) {
    timeoutMs = static_cast<int>(kReconnectIntervalMs);
  }
  if (::poll(fds, 3, timeoutMs) <= 0 || driverFd < 0 || fds[0].revents == 0) return;
  // The driver answered the wait (or went away).
  std::uint8_t answer[kAnswerSize];
  if (ReadAll(answer, kAnswerSize)) {
    TakeWaitAnswer(answer);
  } else {
    Drop();
  }
}

void UnixClient::TakeWaitAnswer(const std::uint8_t (&answer)[kAnswerSize]) {
  waitOpen_ = false;
  // A line lost or back: the next look at the state asks the driver.
  if (answer[0] == kWaitLineChanged) stateKnown_ = false;
}

bool ReadMachineKey(Int14& service, int key, std::uint8_t (&block)[kKeyAnswerSize]) {
  auto* client = dynamic_cast<UnixClient*>(&service);
  if (client == nullptr) return false;
  KeyBlock b{};
  if (!client->ReadFunctionKey(key, b)) return false;
  std::memcpy(block, b.data(), b.size());
  return true;
}

}  // namespace int14
