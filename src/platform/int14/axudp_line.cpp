#include "platform/int14/axudp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/int14/endpoint.h"

namespace int14 {

std::size_t DatagramToKiss(const std::uint8_t* datagram, std::size_t n, std::uint8_t* out,
                           std::size_t capacity) {
  const std::size_t length = ax25::AxudpFrameLength(datagram, n);
  if (length == 0 || capacity < ax25::KissEncodedSize(ax25::kMaxFrameBytes)) return 0;
  return ax25::KissEncode(0, ax25::KissCommand::kData, datagram, length, out, capacity);
}

namespace {

// Datagrams taken per read, so that a flood from the peer leaves the TNC
// time for the host; the rest wait in the socket, and what overflows it is
// lost as frames are on the air.
constexpr int kDatagramsPerRead = 32;
// How long a datagram waits for room in the socket's send buffer before it
// is given up (the link sends it again).
constexpr int kSendRoomMs = 100;

class AxudpLine final : public Endpoint {
 public:
  AxudpLine(std::string_view host, std::uint16_t port, std::uint16_t localPort)
      : host_(host), port_(port), localPort_(localPort) {}
  ~AxudpLine() override { Close(); }

  bool Open() override {
    if (fd_ >= 0) return true;
    error_.Assign("");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int r = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
        r != 0) {
      error_.Assign("name not resolved: ");
      error_.Append(gai_strerror(r));
      return false;
    }
    std::memcpy(&peer_, found->ai_addr, found->ai_addrlen);
    peerLength_ = found->ai_addrlen;
    freeaddrinfo(found);
    const int fd = socket(peer_.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error_.Assign(std::strerror(errno));
      return false;
    }
    if (!BindLocal(fd) ||
        connect(fd, reinterpret_cast<const sockaddr*>(&peer_), peerLength_) != 0) {
      if (error_.Length() == 0) error_.Assign(std::strerror(errno));
      close(fd);
      return false;
    }
    fd_ = fd;
    kiss_.Reset();
    return true;
  }

  void Close() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int Fd() const override { return fd_; }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    if (fd_ < 0) return -1;
    std::size_t n = 0;
    for (int i = 0; i < kDatagramsPerRead; ++i) {
      if (capacity - n < ax25::KissEncodedSize(ax25::kMaxFrameBytes)) break;
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC: the datagram's whole length, so one too long is known as such.
      const ssize_t r = recvfrom(fd_, datagram_.data(), datagram_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (r < 0) {
        if (errno == EINTR) continue;
        // The peer's host said its port is closed (an ICMP answer to a
        // datagram): the node is not up yet, which a link rides out.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return n != 0 ? static_cast<long>(n) : -1;
      }
      if (!FromPeer(from, fromLength)) continue;
      const auto size = static_cast<std::size_t>(r);
      if (size > datagram_.size()) continue;
      n += DatagramToKiss(datagram_.data(), size, data + n, capacity - n);
    }
    return static_cast<long>(n);
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    if (fd_ < 0) return false;
    kiss_.Feed(data, n, [this](const std::uint8_t* d, std::size_t k) { Send(d, k); });
    return true;
  }

  // A UDP link has no modem lines, no break and no rate.
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return false; }

  std::string_view OpenError() const override { return error_.View(); }

 private:
  // The local port the node's MAP entry names, on every address of the
  // peer's family.
  bool BindLocal(int fd) {
    sockaddr_storage local{};
    socklen_t length = 0;
    if (peer_.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&local);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_any;
      a->sin6_port = htons(localPort_);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&local);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_ANY);
      a->sin_port = htons(localPort_);
      length = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), length) == 0) return true;
    if (errno == EADDRINUSE) {
      error_.Assign("local UDP port ");
      error_.Append(std::to_string(localPort_));
      error_.Append(" is in use (another may follow the peer's after a comma)");
    }
    return false;
  }

  bool FromPeer(const sockaddr_storage& from, socklen_t length) const {
    if (from.ss_family != peer_.ss_family) return false;
    if (from.ss_family == AF_INET6) {
      const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
      const auto& p = reinterpret_cast<const sockaddr_in6&>(peer_);
      return length >= sizeof a && a.sin6_port == p.sin6_port &&
             std::memcmp(&a.sin6_addr, &p.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    const auto& p = reinterpret_cast<const sockaddr_in&>(peer_);
    return length >= sizeof a && a.sin_port == p.sin_port && a.sin_addr.s_addr == p.sin_addr.s_addr;
  }

  // One datagram; one the socket cannot take now, or that the network
  // refuses, is lost as a frame on the air is.
  void Send(const std::uint8_t* d, std::size_t n) {
    for (;;) {
      if (send(fd_, d, n, MSG_NOSIGNAL) >= 0) return;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, kSendRoomMs) <= 0) return;
    }
  }

  std::string host_;
  std::uint16_t port_;
  std::uint16_t localPort_;
  int fd_ = -1;
  sockaddr_storage peer_{};
  socklen_t peerLength_ = 0;
  KissToDatagrams kiss_;
  // One byte more than the largest datagram, so a longer one shows.
  std::array<std::uint8_t, ax25::kMaxDatagramBytes + 1> datagram_{};
  vexal::Text255 error_;
};

}  // namespace

std::unique_ptr<Endpoint> MakeAxudpLine(std::string_view host, std::uint16_t port,
                                        std::uint16_t localPort) {
  return std::make_unique<AxudpLine>(host, port, localPort);
}

}  // namespace int14
