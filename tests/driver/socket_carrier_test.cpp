// The service across the socket: the client's calls, waits and key reads
// against the carrier and the CPU loop on a real socket, and peers that
// misbehave.
#include "driver/socket_carrier.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "driver/cpu_loop.h"
#include "driver/keldra.h"
#include "platform/crtx/machine_keys.h"
#include "platform/int14/fd_io.h"
#include "platform/int14/unix_client.h"

namespace driver {
namespace {

// A line whose far end the test holds.
class SocketPairLine final : public int14::Endpoint {
 public:
  SocketPairLine() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
      near_ = fds[0];
      far = fds[1];
    }
  }
  ~SocketPairLine() override {
    ::close(near_);
    ::close(far);
  }
  bool Open() override { return near_ >= 0; }
  void Close() override {}
  int Fd() const override { return near_; }
  long Read(std::uint8_t* data, std::size_t capacity) override { return int14::ReadFd(near_, data, capacity); }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    return ::write(near_, data, n) == static_cast<ssize_t>(n);
  }
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return true; }

  std::string ReadFar(std::size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{far, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buffer[256];
      const ssize_t r = ::read(far, buffer, std::min(sizeof buffer, n - got.size()));
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }
  int far = -1;

 private:
  int near_ = -1;
};

class SocketService : public ::testing::Test {
 protected:
  void SetUp() override {
    drv.usart.InstallService(drv.service.Entry());
    ASSERT_TRUE(drv.usart.SetUpPort(0, 16));
    drv.keys.SaveFunctionKeys();
    drv.keys.SetFunctionKeys();
    ASSERT_TRUE(carrier.Open());
    carrier.SetLineNames({"pair:0", "", ""});
    path = carrier.Path();
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    cpu = std::thread([this] { loop.Run(done[0]); });
  }
  void TearDown() override { Stop(); }
  void Stop() {
    if (!cpu.joinable()) return;
    (void)!::write(done[1], "x", 1);
    cpu.join();
    ::close(done[0]);
    ::close(done[1]);
  }
  // A raw connection for a peer that does not follow the protocol.
  int Connect() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // True when the server closed the connection (after reading what it sent).
  static bool ClosedByServer(int fd) {
    char b[64];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) return true;
    }
  }

  SocketPairLine line;
  pc98::Machine machine{pc98::MachineSettings{}, {&line, nullptr, nullptr}};
  Driver drv{machine};
  SocketCarrier carrier{machine, drv.usart};
  CpuLoop loop{machine, carrier, nullptr};
  std::thread cpu;
  int done[2] = {-1, -1};
  std::string path;
};

TEST_F(SocketService, CallsSendAndReceiveEveryByteValue) {
  int14::UnixClient client(path);
  EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
  EXPECT_EQ(client.Call(4, 0, 2), 0xAA55);
  EXPECT_EQ(client.Call(4, 0, 3), 0);
  for (std::uint8_t b : {0x00, 0x1A, 0xFF, 0x6B}) client.Call(1, b, 0);
  EXPECT_EQ(line.ReadFar(4), std::string("\0\x1a\xffk", 4));

  const std::string sent("\0\x1a\xff", 3);
  ASSERT_EQ(::write(line.far, sent.data(), sent.size()), 3);
  std::string got;
  for (int tries = 0; tries < 100 && got.size() < sent.size(); ++tries) {
    client.WaitInput(-1, 1000);
    while ((client.Call(3, 0, 0) & 0x0100) != 0) got += static_cast<char>(client.Call(2, 0, 0) & 0xFF);
  }
  EXPECT_EQ(got, sent);
}

// Bursts carry what single reads would, in order, past the ring's size and
// its flow control, and never more than was asked; a wait still open and a
// call between bursts keep their answers in their places.
TEST_F(SocketService, BurstsCarryEveryByteInOrderAcrossTheRingsFlowControl) {
  int14::UnixClient client(path);
  ASSERT_EQ(client.Call(4, 0, 0), 0xAA55);
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>((i * 13 + i / 256) & 0xFF));
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size();) {
      const ssize_t n = ::write(line.far, sent.data() + at, sent.size() - at);
      if (n > 0) at += static_cast<std::size_t>(n);
    }
  });
  std::string got;
  std::array<std::uint8_t, 700> burst{};
  for (int tries = 0; tries < 2000 && got.size() < sent.size(); ++tries) {
    client.WaitInput(-1, 100);
    const std::size_t max = tries % 2 == 0 ? burst.size() : 3;
    const std::size_t n = client.ReceiveBurst(0, burst.data(), max);
    ASSERT_LE(n, max);
    got.append(reinterpret_cast<const char*>(burst.data()), n);
    EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
  }
  writer.join();
  EXPECT_EQ(got, sent);
  EXPECT_EQ(client.ReceiveBurst(3, burst.data(), burst.size()), 0u);  // a port beyond the tables
  EXPECT_TRUE(machine.Usart(0).Rts());
}

TEST_F(SocketService, AWaitThatTimesOutDoesNotShiftTheAnswers) {
  int14::UnixClient client(path);
  client.WaitInput(-1, 10);  // nothing arrives: the wait stays open
  EXPECT_EQ(client.Call(4, 0, 1), 0xAA55);
  client.WaitInput(-1, 10);
  client.WaitInput(-1, 10);  // still the same wait
  EXPECT_EQ(client.Call(4, 0, 7), 0);
  EXPECT_EQ(client.Call(3, 0, 0) & 0x0100, 0);
  // Keyboard input ends a wait at once.
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  (void)!::write(keys[1], "k", 1);
  const std::uint64_t start = int14::MonotonicNowMs();
  client.WaitInput(keys[0], 5000);
  EXPECT_LT(int14::MonotonicNowMs() - start, 4000u);
  ::close(keys[0]);
  ::close(keys[1]);
  EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
}

TEST_F(SocketService, ALineLostBehindTheDriverIsToldWithItsEntryAndReason) {
  int14::UnixClient client(path);
  EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
  int14::LineState state = client.State(0);
  EXPECT_TRUE(state.up);
  EXPECT_FALSE(state.serviceGone);
  EXPECT_EQ(state.losses, 0u);
  EXPECT_EQ(state.endpoint, "pair:0");
  EXPECT_TRUE(client.State(2).up) << "a port with no line is not down";

  ::close(line.far);  // the TNC's side goes away
  line.far = -1;
  for (int tries = 0; tries < 100 && client.State(0).losses == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(int14::kStateIntervalMs / 4));
  }
  state = client.State(0);
  EXPECT_GE(state.losses, 1u);  // each reopen finds the far end gone again
  EXPECT_EQ(state.endpoint, "pair:0");
  EXPECT_EQ(state.reason, "the other end closed the line");
  EXPECT_FALSE(state.serviceGone);
}

// An idle program waits with no time limit: the driver's answer is what
// wakes it, for a lost line as for data, and a signal's note wakes it too.
TEST_F(SocketService, AWaitWithoutALimitEndsForALostLineAndForTheWakeNote) {
  int14::UnixClient client(path);
  EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
  EXPECT_TRUE(client.State(0).up);
  std::thread loss([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(line.far);
    line.far = -1;
  });
  std::uint64_t start = int14::MonotonicNowMs();
  client.WaitInput(-1, 10000);
  loss.join();
  EXPECT_LT(int14::MonotonicNowMs() - start, 5000u);
  // Asked again at once, though the last answer is younger than the
  // interval between asks.
  EXPECT_FALSE(client.State(0).up);

  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  client.SetWakeFd(wake[0]);
  (void)!::write(wake[1], "w", 1);
  start = int14::MonotonicNowMs();
  client.WaitInput(-1, 10000);
  EXPECT_LT(int14::MonotonicNowMs() - start, 5000u);
  client.SetWakeFd(-1);
  ::close(wake[0]);
  ::close(wake[1]);
}

TEST_F(SocketService, TheConsoleTakesTheMachinesKeys) {
  int14::UnixClient client(path);
  crtx::KeyTable table = crtx::DefaultKeyTable();
  const std::string env = "unix:" + path;
  const auto readFrom = [](int14::Int14& service) {
    return [&service](int key, std::uint8_t (&block)[crtx::kKeyBlockSize]) {
      return int14::ReadMachineKey(service, key, block);
    };
  };
  ASSERT_TRUE(crtx::MachineKeyTable(env.c_str(), readFrom(client), table));
  EXPECT_EQ(crtx::KeyTypes(table[0]), "\x1BY\rU ");
  EXPECT_EQ(crtx::KeyTypes(table[9]), "EXIT\r");
  EXPECT_EQ(crtx::KeyTypes(table[20]), "\x17");
  EXPECT_EQ(crtx::KeyTypes(table[5]), " ");
  // Without the driver the kit keeps its own table.
  crtx::KeyTable untouched = crtx::DefaultKeyTable();
  EXPECT_FALSE(crtx::MachineKeyTable(nullptr, readFrom(client), untouched));
  EXPECT_EQ(crtx::KeyTypes(untouched[0]), "");
  int14::UnixClient nobody(path + ".missing");
  EXPECT_FALSE(crtx::MachineKeyTable(env.c_str(), readFrom(nobody), untouched));
  EXPECT_EQ(crtx::KeyTypes(untouched[0]), "");
}

TEST_F(SocketService, MisbehavingPeersLoseOnlyTheirOwnConnection) {
  int14::UnixClient client(path);
  ASSERT_EQ(client.Call(4, 0, 0), 0xAA55);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"unknown request", std::string("\x03\x00\x00\x99", 4)},
      {"key number 0", std::string("\x00\x00\x00K", 4)},
      {"key number 57", std::string("\x00\x39\x00K", 4)},
  };
  for (const Case& c : cases) {
    const int fd = Connect();
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(ClosedByServer(fd)) << c.name;
    ::close(fd);
    EXPECT_EQ(client.Call(4, 0, 0), 0xAA55) << c.name;
  }
  // Half a request, then gone.
  int fd = Connect();
  ASSERT_EQ(::send(fd, "\x04\x00", 2, MSG_NOSIGNAL), 2);
  ::close(fd);
  EXPECT_EQ(client.Call(4, 0, 1), 0xAA55);
  // A peer that sends requests and never reads the answers: once its
  // answers no longer fit, the server stops serving it, and its sends fail.
  fd = Connect();
  timeval bound{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  const std::string probes = std::string("\x04\x00\x00\x00", 4);
  std::string many;
  for (int i = 0; i < 4096; ++i) many += probes;
  bool refused = false;
  for (int i = 0; i < 10000; ++i) {
    if (::send(fd, many.data(), many.size(), MSG_NOSIGNAL) < 0) {
      refused = errno != EAGAIN;  // a time-out would mean the server stalled
      break;
    }
  }
  EXPECT_TRUE(refused);
  ::close(fd);
  EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
}

TEST_F(SocketService, APeerOfAnotherUserIsClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  // Open the way to the socket so that only the peer check stands.
  const std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
    (void)!::send(fd, "\x04\x00\x00\x00", 4, MSG_NOSIGNAL);
    char answer[2];
    ::_exit(::recv(fd, answer, sizeof answer, MSG_WAITALL) == 2 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // closed without an answer
  int14::UnixClient client(path);
  EXPECT_EQ(client.Call(4, 0, 0), 0xAA55);
}

TEST_F(SocketService, PrivateDirectoryIsRemovedWithTheSocketAndClientsThenGetNoService) {
  const std::string dir = path.substr(0, path.rfind('/'));
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  int14::UnixClient client(path);
  ASSERT_EQ(client.Call(4, 0, 0), 0xAA55);
  Stop();
  carrier.Close();
  EXPECT_NE(::stat(path.c_str(), &st), 0);
  EXPECT_NE(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(client.Call(4, 0, 0), 0);
}

}  // namespace
}  // namespace driver
