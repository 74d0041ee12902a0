// The tncsim program on each of its serial sides, for real.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The program with its standard input and output on a socket (and, when
// asked, descriptor 3 on a second one); ended on destruction.
class Program {
 public:
  explicit Program(std::vector<std::string> args, bool control = false) {
    int data[2], ctl[2] = {-1, -1}, err[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, data);
    if (control) socketpair(AF_UNIX, SOCK_STREAM, 0, ctl);
    pipe(err);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(data[1], 0);
      dup2(data[1], 1);
      dup2(err[1], 2);
      if (control) {
        dup2(ctl[1], 3);
      } else {
        close(3);
      }
      std::vector<char*> argv{const_cast<char*>(TNCSIM_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TNCSIM_PATH, argv.data());
      _exit(127);
    }
    close(data[1]);
    close(err[1]);
    if (control) close(ctl[1]);
    fd = data[0];
    controlFd = ctl[0];
    errFd = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    for (int f : {fd, controlFd, errFd}) {
      if (f >= 0) close(f);
    }
  }
  // Closes the program's input and returns its exit code.
  int EndInput() {
    shutdown(fd, SHUT_WR);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int fd = -1;
  int controlFd = -1;
  int errFd = -1;

 private:
  pid_t pid_ = -1;
};

bool ReadUntil(int fd, const std::string& text, std::string& got, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void Send(int fd, const std::string& s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(TncsimProgram, StdioWithControlChannel) {
  Program p({"--rate=0"}, true);
  std::string got;
  ASSERT_TRUE(ReadUntil(p.fd, "cmd:", got)) << got;
  Send(p.fd, "CONV\r");
  Send(p.controlFd, "B");
  got.clear();
  EXPECT_TRUE(ReadUntil(p.fd, "\r\ncmd:", got)) << got;
  // Output held while RTS is inactive.
  Send(p.controlFd, "r");
  usleep(100 * 1000);
  Send(p.fd, "ECHO\r");
  got.clear();
  EXPECT_FALSE(ReadUntil(p.fd, "ECHO ON", got, 600)) << got;
  Send(p.controlFd, "R");
  EXPECT_TRUE(ReadUntil(p.fd, "ECHO ON", got)) << got;
  EXPECT_EQ(p.EndInput(), 0);  // the end of its input ends it
}

TEST(TncsimProgram, PtyPrintsItsPathAndServesIt) {
  Program p({"--pty"});
  std::string got;
  ASSERT_TRUE(ReadUntil(p.fd, "\n", got)) << got;
  const std::string path = got.substr(0, got.find('\n'));
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  const int tty = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  got.clear();
  ASSERT_TRUE(ReadUntil(tty, "cmd:", got)) << got;
  Send(tty, "my n0call\r");
  EXPECT_TRUE(ReadUntil(tty, "MYCALL was NOCALL", got)) << got;
  close(tty);
}

TEST(TncsimProgram, ListenServesOneClientAtATimeAndTheNextAfterIt) {
  Program p({"--listen", "0"});
  std::string got;
  ASSERT_TRUE(ReadUntil(p.fd, "\n", got)) << got;
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(got.rfind(prefix, 0), 0u) << got;
  const auto port = static_cast<std::uint16_t>(std::stoi(got.substr(prefix.size())));

  const int first = Connect(port);
  ASSERT_GE(first, 0);
  got.clear();
  ASSERT_TRUE(ReadUntil(first, "cmd:", got)) << got;
  const int second = Connect(port);
  ASSERT_GE(second, 0);
  std::string refused;
  EXPECT_FALSE(ReadUntil(second, "x", refused, 1000));  // closed at once, nothing said
  close(second);

  Send(first, "MYCALL N0CALL\r");
  EXPECT_TRUE(ReadUntil(first, "was NOCALL", got)) << got;
  close(first);
  // The TNC keeps its state for the next client.
  usleep(100 * 1000);
  const int third = Connect(port);
  ASSERT_GE(third, 0);
  got.clear();
  Send(third, "MYCALL\r");
  EXPECT_TRUE(ReadUntil(third, "MYCALL N0CALL", got)) << got;
  close(third);
}

TEST(TncsimProgram, HelpAndBadOptions) {
  {
    Program p({"--help"});
    std::string got;
    EXPECT_TRUE(ReadUntil(p.fd, "GET name", got)) << got;
    EXPECT_EQ(p.EndInput(), 0);
  }
  for (const char* bad : {"--rate=fast", "--bogus", "--cancel-at", "--dir=/nonexistent/x"}) {
    Program p({bad});
    EXPECT_EQ(p.EndInput(), 2) << bad;
  }
}

}  // namespace
