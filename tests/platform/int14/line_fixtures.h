// Real lines for the service's tests: a pty pair and a loopback listener.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/int14/int14.h"

namespace int14 {

// The test holds the master side; the service opens the slave by its name.
struct PtyPair {
  int master = -1;
  int slave = -1;  // kept open so the line survives the service's close
  std::string name;

  PtyPair() {
    char path[256] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) == 0) {
      name = path;
      fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  ~PtyPair() {
    CloseMaster();
    if (slave >= 0) close(slave);
  }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
};

// Writes everything to a non-blocking descriptor.
inline bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
    }
  }
  return true;
}

// Reads until n bytes came or nothing came for a second.
inline std::string ReadFromFd(int fd, std::size_t n) {
  std::string got;
  char buffer[4096];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    const ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  return got;
}

// Takes n bytes from the service's port, waiting in WaitInput while none is
// there; stops early when nothing comes for a second.
inline std::string ReceiveFromService(Int14& service, std::uint8_t port, std::size_t n) {
  std::string got;
  int idle = 0;
  while (got.size() < n && idle < 10) {
    if (service.Call(kFnStatus, 0, port) & 0x0100) {
      got.push_back(static_cast<char>(service.Call(kFnRead, 0, port) & 0xFF));
      idle = 0;
    } else {
      service.WaitInput(-1, 100);
      ++idle;
    }
  }
  return got;
}

inline std::string AllByteValues() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

// A listener on 127.0.0.1 with a port of the kernel's choice.
struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;

  // On the given port (0: one of the kernel's choice).
  explicit LoopbackListener(std::uint16_t wanted = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A server that comes back binds its old port despite the closed connections.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(wanted);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      close(fd);
      fd = -1;
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    if (fd >= 0) close(fd);
  }
  std::string Spec() const { return "tcp:127.0.0.1:" + std::to_string(port); }
  // The next connection, or -1 when none comes within timeoutMs.
  int Accept(int timeoutMs = 2000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

}  // namespace int14
