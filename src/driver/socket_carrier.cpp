#include "driver/socket_carrier.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace driver {

namespace {

constexpr char kDirTemplate[] = "/keldra.XXXXXX";
constexpr char kSocketName[] = "/int14";
constexpr char kDefaultBase[] = "/tmp";
constexpr int kListenBacklog = 4;
// Bytes taken from one peer per pass, so that one busy peer cannot starve the lines.
constexpr std::size_t kReadChunk = 256;
// Where the carrier's key reads land in the machine.
constexpr std::uint16_t kKeyBlockSegment = 0x0061;

// out = a followed by b; false when that does not fit with its terminating zero.
bool Join(std::array<char, kSocketPathMax>& out, std::string_view a, std::string_view b) {
  if (a.size() + b.size() + 1 > out.size()) return false;
  std::memcpy(out.data(), a.data(), a.size());
  std::memcpy(out.data() + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = '\0';
  return true;
}

// A line the driver has not opened yet is not down.
bool LineUp(const pc98::Machine& machine, int port) {
  return machine.LineOpen(port) || !machine.LineLost(port);
}

}  // namespace

SocketCarrier::SocketCarrier(pc98::Machine& machine, UsartDriver& usart)
    : machine_(machine), usart_(usart) {}

SocketCarrier::~SocketCarrier() { Close(); }

bool SocketCarrier::Open(const char* baseDir) {
  if (baseDir == nullptr || baseDir[0] == '\0') baseDir = std::getenv("TMPDIR");
  if (baseDir == nullptr || baseDir[0] == '\0') baseDir = kDefaultBase;
  const std::string_view base = baseDir;
  if (base.size() + (sizeof kDirTemplate - 1) + sizeof kSocketName > dirPath_.size() ||
      !Join(dirPath_, base, kDirTemplate) || ::mkdtemp(dirPath_.data()) == nullptr) {
    dirPath_[0] = '\0';
    return false;
  }
  Join(socketPath_, dirPath_.data(), kSocketName);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.data(), std::strlen(socketPath_.data()) + 1);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, kListenBacklog) != 0) {
    Close();
    return false;
  }
  return true;
}

void SocketCarrier::Close() {
  for (Connection& c : connections_) Drop(c);
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  RemoveFilesNow();
  socketPath_[0] = '\0';
  dirPath_[0] = '\0';
}

void SocketCarrier::RemoveFilesNow() const {
  if (socketPath_[0] != '\0') ::unlink(socketPath_.data());
  if (dirPath_[0] != '\0') ::rmdir(dirPath_.data());
}

int SocketCarrier::Connections() const {
  int n = 0;
  for (const Connection& c : connections_) n += c.fd >= 0 ? 1 : 0;
  return n;
}

void SocketCarrier::AddPollFds(std::vector<pollfd>& fds) const {
  fds.push_back({listenFd_, POLLIN, 0});
  for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
}

bool SocketCarrier::Serve(const pollfd* fds, std::size_t count) {
  if (count < 1 + connections_.size()) return false;
  bool served = false;
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = connections_[i];
    if (c.fd >= 0 && fds[1 + i].fd == c.fd && fds[1 + i].revents != 0) served = Read(c) || served;
  }
  if (fds[0].revents != 0) Accept();
  return served;
}

void SocketCarrier::Accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool sameUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                          length == sizeof peer && peer.uid == ::geteuid();
    Connection* slot = nullptr;
    for (Connection& c : connections_) {
      if (c.fd < 0) {
        slot = &c;
        break;
      }
    }
    if (!sameUser || slot == nullptr) {
      ::close(fd);
      continue;
    }
    slot->fd = fd;
    slot->partialLength = 0;
    slot->waitOpen = false;
    slot->lineNews = false;
  }
}

bool SocketCarrier::Read(Connection& c) {
  std::uint8_t data[kReadChunk];
  const ssize_t n = ::recv(c.fd, data, sizeof data, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    Drop(c);  // gone, also in the middle of a request
    return false;
  }
  for (ssize_t i = 0; i < n && c.fd >= 0; ++i) {
    c.partial[c.partialLength++] = data[i];
    if (c.partialLength < int14::kRequestSize) continue;
    c.partialLength = 0;
    if (!Handle(c, c.partial.data())) Drop(c);
  }
  return n > 0;
}

bool SocketCarrier::Handle(Connection& c, const std::uint8_t* request) {
  const std::uint8_t ah = request[0];
  const std::uint8_t al = request[1];
  const std::uint8_t dl = request[2];
  const std::uint8_t kind = request[3];
  if (c.waitOpen) {
    const std::uint8_t notYet[int14::kAnswerSize] = {0, 0};
    c.waitOpen = false;
    if (!Answer(c, notYet, sizeof notYet)) return false;
  }
  if (kind == int14::kRequestCall) {
    pc98::Registers r;
    r.ax = static_cast<std::uint16_t>(ah << 8 | al);
    r.dx = dl;
    machine_.Interrupt(kInt14Vector, r);
    const std::uint8_t answer[int14::kAnswerSize] = {r.Al(), r.Ah()};
    return Answer(c, answer, sizeof answer);
  }
  if (kind == int14::kRequestWait) {
    const bool waiting = usart_.AnyWaiting();
    if (!waiting && !c.lineNews) {
      c.waitOpen = true;
      return true;
    }
    return AnswerWait(c, waiting);
  }
  if (kind == int14::kRequestKey && al >= 1 && al <= int14::kFunctionKeyCount) {
    pc98::Registers r;
    r.ax = al;
    r.cx = pc98::kKeyServiceRead;
    r.ds = kKeyBlockSegment;
    r.dx = 0;
    machine_.Interrupt(pc98::kFunctionKeyVector, r);
    std::uint8_t block[int14::kKeyAnswerSize];
    const std::uint32_t base = static_cast<std::uint32_t>(kKeyBlockSegment) << 4;
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = machine_.ReadByte(base + static_cast<std::uint32_t>(i));
    return Answer(c, block, sizeof block);
  }
  if (kind == int14::kRequestBurst) {
    std::array<std::uint8_t, int14::kBurstHeaderSize + int14::kBurstMax> answer;
    const std::size_t max = std::min<std::size_t>(static_cast<std::size_t>(ah << 8 | al), int14::kBurstMax);
    const std::size_t n = usart_.TakeReceived(dl, answer.data() + int14::kBurstHeaderSize, max);
    answer[0] = static_cast<std::uint8_t>(n & 0xFF);
    answer[1] = static_cast<std::uint8_t>(n >> 8);
    return Answer(c, answer.data(), int14::kBurstHeaderSize + n);
  }
  if (kind == int14::kRequestState) {
    c.lineNews = false;  // the answer tells the news
    return Answer(c, StateAnswer(al).data(), int14::kStateAnswerSize);
  }
  return false;  // not a request of this protocol
}

std::array<std::uint8_t, int14::kStateAnswerSize> SocketCarrier::StateAnswer(std::uint8_t port) const {
  std::array<std::uint8_t, int14::kStateAnswerSize> answer{};
  if (port >= pc98::kSerialPorts) {
    answer[0] = 1;
    return answer;
  }
  answer[0] = LineUp(machine_, port) ? 1 : 0;
  const std::uint32_t losses = machine_.LineLosses(port);
  for (int i = 0; i < 4; ++i) answer[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(losses >> (8 * i));
  // Each text with its 0, cut so that both fit.
  std::size_t at = 5;
  const std::size_t half = (answer.size() - at) / 2;
  for (std::string_view text : {std::string_view(lineNames_[port]), machine_.LineLossReason(port)}) {
    const std::size_t n = std::min(text.size(), half - 1);
    std::memcpy(answer.data() + at, text.data(), n);
    at += n + 1;
  }
  return answer;
}

bool SocketCarrier::Answer(Connection& c, const std::uint8_t* data, std::size_t size) {
  // A peer that has stopped reading its answers is not waited for.
  const ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  return n == static_cast<ssize_t>(size);
}

bool SocketCarrier::LinesChanged() {
  bool changed = false;
  for (int p = 0; p < pc98::kSerialPorts; ++p) {
    const LineSeen now{LineUp(machine_, p), machine_.LineLosses(p)};
    LineSeen& seen = linesSeen_[static_cast<std::size_t>(p)];
    if (now.up == seen.up && now.losses == seen.losses) continue;
    seen = now;
    changed = true;
  }
  return changed;
}

void SocketCarrier::AnswerWaits() {
  // Looked at on every pass; a peer that is not waiting now hears of it at
  // its next wait.
  if (LinesChanged()) {
    for (Connection& c : connections_) c.lineNews = c.fd >= 0;
  }
  const bool waiting = usart_.AnyWaiting();
  for (Connection& c : connections_) {
    if (c.fd < 0 || !c.waitOpen || (!waiting && !c.lineNews)) continue;
    if (!AnswerWait(c, waiting)) Drop(c);
  }
}

bool SocketCarrier::AnswerWait(Connection& c, bool dataWaiting) {
  c.waitOpen = false;
  if (!dataWaiting) c.lineNews = false;
  const std::uint8_t answer[int14::kAnswerSize] = {
      dataWaiting ? int14::kWaitDataReady : int14::kWaitLineChanged, 0};
  return Answer(c, answer, sizeof answer);
}

void SocketCarrier::Drop(Connection& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.partialLength = 0;
  c.waitOpen = false;
  c.lineNews = false;
}

}  // namespace driver
