#include "tncsim/host_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/int14/fd_io.h"

namespace tncsim {

int OpenPty(std::string& slavePath, int& slaveFd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    close(master);
    return -1;
  }
  slavePath = name;
  slaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveFd < 0) {
    close(master);
    return -1;
  }
  termios t{};
  if (tcgetattr(slaveFd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slaveFd, TCSANOW, &t);
  }
  int14::SetNonBlocking(master);
  return master;
}

int ListenLoopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  int14::SetNonBlocking(fd);
  return fd;
}

}  // namespace tncsim
