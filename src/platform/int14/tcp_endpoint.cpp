// A raw TCP stream to a network TNC or a serial server.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"

namespace int14 {

namespace {

// The first open (the port's probe at start-up) waits this long for the
// connection. Later opens, the reconnects of a lost line, never wait: a
// connection in progress is checked again at the next open.
constexpr std::uint64_t kFirstConnectMs = 2000;
// A connection attempt that has not completed by then is abandoned and the
// next address (or the same one again) is tried.
constexpr std::uint64_t kConnectGiveUpMs = 5000;

class TcpEndpoint final : public Endpoint {
 public:
  TcpEndpoint(std::string_view host, std::uint16_t port) : host_(host), port_(port) {
    writer_.isSocket = true;
    writer_.queued = &SocketUnsentBytes;
    writer_.coalesceWhenBacklogged = true;
  }
  ~TcpEndpoint() override {
    Close();
    DropSocket();
  }

  bool Open() override {
    if (connected_) return true;
    error_.Assign("no answer from the other side yet");
    if (addresses_.empty() && !Resolve()) return false;
    const std::uint64_t waitMs = openedBefore_ ? 0 : kFirstConnectMs;
    const std::uint64_t start = MonotonicNowMs();
    // Each address at most once per open, so a refused list does not spin.
    std::size_t starts = 0;
    for (;;) {
      if (fd_ < 0) {
        if (starts++ == addresses_.size()) return false;
        if (!StartConnect()) continue;
      }
      const std::uint64_t spent = MonotonicNowMs() - start;
      pollfd p{fd_, POLLOUT, 0};
      const int r = poll(&p, 1, spent < waitMs ? static_cast<int>(waitMs - spent) : 0);
      if (r < 0 && errno != EINTR) {
        DropSocket();
        return false;
      }
      if (r > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
          connected_ = true;
          openedBefore_ = true;
          writer_.Reset();
          writer_.coalescing = false;  // a new socket starts with TCP_NODELAY
          error_.Assign("");
          return true;
        }
        SetError(error);
        DropSocket();  // refused or unreachable: on to the next address
        continue;
      }
      if (MonotonicNowMs() - connectStart_ >= kConnectGiveUpMs) DropSocket();
      if (MonotonicNowMs() - start >= waitMs) return false;
    }
  }

  void Close() override {
    if (connected_) DropSocket();
  }

  int Fd() const override { return connected_ ? fd_ : -1; }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    if (!connected_) return -1;
    return ReadFd(fd_, data, capacity);
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    if (!connected_) return false;
    return writer_.Write(fd_, data, n);
  }
  long Offer(const std::uint8_t* data, std::size_t n) override {
    if (!connected_) return -1;
    return writer_.Offer(fd_, data, n);
  }
  void WaitRoom(int extraFd, int timeoutMs) override {
    if (connected_) writer_.WaitRoom(fd_, extraFd, timeoutMs);
  }
  void SetPaced(bool on) override { writer_.queued = on ? &SocketUnsentBytes : nullptr; }

  // A raw stream carries neither modem lines nor breaks nor a rate.
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return false; }

  std::string_view OpenError() const override { return error_.View(); }

 private:
  void SetError(int error) {
    if (error == ECONNREFUSED) {
      error_.Assign("connection refused (nothing listens on that port)");
    } else {
      error_.Assign(std::strerror(error));
    }
  }

  bool Resolve() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const std::string service = std::to_string(port_);
    addrinfo* found = nullptr;
    if (const int r = getaddrinfo(host_.c_str(), service.c_str(), &hints, &found); r != 0) {
      error_.Assign("name not resolved: ");
      error_.Append(gai_strerror(r));
      return false;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      Address address;
      std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
      address.length = a->ai_addrlen;
      address.family = a->ai_family;
      addresses_.push_back(address);
    }
    freeaddrinfo(found);
    return !addresses_.empty();
  }

  // Begins a non-blocking connect to the next address.
  bool StartConnect() {
    const Address& a = addresses_[next_];
    next_ = (next_ + 1) % addresses_.size();
    const int fd = socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    // Keys and prompts are single bytes: send each at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0 &&
        errno != EINPROGRESS) {
      SetError(errno);
      close(fd);
      return false;
    }
    fd_ = fd;
    connectStart_ = MonotonicNowMs();
    return true;
  }

  void DropSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connected_ = false;
  }

  struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
  };

  std::string host_;
  std::uint16_t port_;
  std::vector<Address> addresses_;
  std::size_t next_ = 0;
  int fd_ = -1;  // connected, or a connect in progress
  bool connected_ = false;
  bool openedBefore_ = false;
  std::uint64_t connectStart_ = 0;
  FdWriter writer_;
  vexal::Text255 error_;
};

}  // namespace

std::unique_ptr<Endpoint> MakeTcpEndpoint(std::string_view hostPort) {
  HostPort hp;
  if (!SplitHostPort(hostPort, hp)) return nullptr;
  return std::make_unique<TcpEndpoint>(hp.host, hp.port);
}

}  // namespace int14
