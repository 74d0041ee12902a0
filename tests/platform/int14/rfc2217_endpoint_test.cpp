// The Telnet Com Port Control line against the simulator's own server, and
// against ser2net where it is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/int14/endpoint.h"
#include "platform/int14/sim_test_support.h"

namespace int14 {
namespace {

using simtest::LogHas;
using simtest::ReadUntil;
using simtest::Send;

// A program run by the test with its standard output on a pipe; ended on
// destruction.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) fclose(out_);
  }
  std::string Line() {
    char buffer[256] = {};
    if (out_ == nullptr || std::fgets(buffer, sizeof buffer, out_) == nullptr) return "";
    return buffer;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

// HOST:PORT from the simulator's first line, or empty.
std::string ListeningOn(Child& sim) {
  const std::string listening = sim.Line();
  const std::string prefix = "listening on ";
  if (listening.rfind(prefix, 0) != 0 || listening.size() <= prefix.size()) return "";
  return listening.substr(prefix.size(), listening.size() - prefix.size() - 1);
}

TEST(Rfc2217Endpoint, RateRtsBreakAndIacReachTheSimulator) {
  simtest::TempDir dir;
  const std::string log = dir.path + "/events.log";
  Child sim({TNCSIM_PATH, "--rfc2217", "0", "--log", log, "--dir", dir.path});
  const std::string hostPort = ListeningOn(sim);
  ASSERT_FALSE(hostPort.empty());

  auto line = MakeEndpoint("rfc2217:" + hostPort);
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Open());
  std::string got;
  ASSERT_TRUE(ReadUntil(*line, "cmd:", got)) << got;
  EXPECT_TRUE(LogHas(log, "rate 9600"));  // the rate given at open

  // 0xFF is text to the command line and comes back as its echo: doubled on
  // the wire both ways, single at both ends.
  got.clear();
  ASSERT_TRUE(Send(*line, "\xff\xff\r"));
  EXPECT_TRUE(ReadUntil(*line, "\xff\xff\r\nEH?", got)) << got;
  EXPECT_TRUE(LogHas(log, "cmd? <ff><ff>"));  // the log shows bytes outside ASCII in hex

  EXPECT_TRUE(line->SetRate(4800));
  EXPECT_TRUE(LogHas(log, "rate 4800"));
  line->SetRts(false);
  EXPECT_TRUE(LogHas(log, "rts off"));
  usleep(600 * 1000);  // longer than a pulse: a hold, not a break
  line->SetRts(true);
  EXPECT_TRUE(LogHas(log, "rts on"));
  got.clear();
  line->SendBreak();
  EXPECT_TRUE(LogHas(log, "break"));
  EXPECT_TRUE(ReadUntil(*line, "cmd:", got)) << got;
}

TEST(Rfc2217Endpoint, TheEntrysFramingReachesTheSimulator) {
  simtest::TempDir dir;
  const std::string log = dir.path + "/events.log";
  Child sim({TNCSIM_PATH, "--rfc2217", "0", "--log", log, "--dir", dir.path});
  const std::string hostPort = ListeningOn(sim);
  ASSERT_FALSE(hostPort.empty());

  auto line = MakeEndpoint("rfc2217:" + hostPort + "@1200,7E2");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Open()) << line->OpenError();
  EXPECT_TRUE(LogHas(log, "rate 1200"));
  EXPECT_TRUE(LogHas(log, "datasize 7"));
  EXPECT_TRUE(LogHas(log, "parity even"));
  EXPECT_TRUE(LogHas(log, "stopsize 2"));
  std::string got;
  EXPECT_TRUE(ReadUntil(*line, "cmd:", got)) << got;  // what came during the wait is kept
}

// A server whose line keeps 8N1 answers so; the line is not opened on it.
TEST(Rfc2217Endpoint, AServerThatKeepsAnotherFramingIsRefused) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread server([listener] {
    const int client = accept(listener, nullptr, nullptr);
    char buffer[256];
    (void)!read(client, buffer, sizeof buffer);
    // SET-DATASIZE 8, SET-PARITY none, SET-STOPSIZE 1, as the server's answers.
    const unsigned char answer[] = {255, 250, 44, 102, 8, 255, 240, 255, 250, 44, 103, 1,
                                    255, 240, 255, 250, 44, 104, 1, 255, 240};
    (void)!write(client, answer, sizeof answer);
    usleep(200 * 1000);
    close(client);
  });
  auto line = MakeEndpoint("rfc2217:127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                           "@9600,7E1");
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->Open());
  EXPECT_EQ(line->OpenError(), "the server's line does not take the framing 7E1");
  server.join();
  close(listener);
}

// ser2net with a Com Port Control accepter in front of a pty: the test reads
// and writes the pty's other side.
TEST(Rfc2217Endpoint, WorksWithSer2net) {
  if (access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  simtest::TempDir dir;
  const int port = 20000 + getpid() % 20000;
  const std::string config = dir.path + "/ser2net.yaml";
  std::ofstream(config) << "connection: &sim\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                        << "  connector: serialdev," << name << ",9600n81,local\n"
                        << "  options:\n    kickolduser: true\n";
  Child server({"/usr/sbin/ser2net", "-n", "-d", "-c", config});
  // The framing is asked for and answered as ser2net reads the commands.
  auto line = MakeEndpoint("rfc2217:127.0.0.1:" + std::to_string(port) + "@9600,8N1");
  ASSERT_NE(line, nullptr);
  bool open = false;
  for (int i = 0; i < 50 && !open; ++i) {
    open = line->Open();
    if (!open) usleep(100 * 1000);
  }
  ASSERT_TRUE(open);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  ASSERT_TRUE(Send(*line, all));
  std::string atPty;
  for (int i = 0; i < 300 && atPty.size() < all.size(); ++i) {
    char buffer[512];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      atPty.append(buffer, static_cast<std::size_t>(n));
    } else {
      usleep(10 * 1000);
    }
  }
  EXPECT_EQ(atPty, all);

  ASSERT_EQ(write(master, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  std::string got;
  EXPECT_TRUE(ReadUntil(*line, all, got)) << got.size();
  EXPECT_TRUE(line->SetRate(4800));
  line->SendBreak();
  close(master);
  close(slave);
}

}  // namespace
}  // namespace int14
