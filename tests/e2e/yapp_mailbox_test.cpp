// Mailbox mode as a mailbox program runs it: the terminal started for one
// transfer over a connection that already exists, its exit code, and the
// file it leaves or removes. The connection is made beforehand on the
// simulated TNC's TCP line, which keeps it for the next client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

constexpr std::string_view kListening = "listening on 127.0.0.1:";
constexpr Millis kMailboxTimeout{90000};

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n) + 7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Step {
  std::string typed;
  std::string_view answer;
};

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

// One client session on the TNC's TCP line: each line typed once the answer
// to the one before has come.
testing::AssertionResult Session(int port, const std::vector<Step>& steps) {
  const int fd = ConnectTo(port);
  if (fd < 0) return testing::AssertionFailure() << "no TNC on port " << port;
  std::string got;
  for (const Step& step : steps) {
    if (::write(fd, step.typed.data(), step.typed.size()) != static_cast<ssize_t>(step.typed.size())) break;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(step.answer) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (got.find(step.answer) == std::string::npos) {
      ::close(fd);
      return testing::AssertionFailure() << "no \"" << step.answer << "\" in: " << Escaped(got);
    }
  }
  ::close(fd);
  return testing::AssertionSuccess();
}

class Mailbox : public testing::Test {
 protected:
  // The simulated TNC on a TCP line, connected to its remote station.
  void StartConnectedTnc(const std::string& misbehaviour = "", std::vector<Step> after = {}) {
    Launch tnc;
    tnc.program = TNCSIM_BIN;
    tnc.args = {"--listen", "0", "--rate=0", "--dir=" + station.Path()};
    // Switches separated by commas, as in a sim line.
    for (std::size_t at = 0; at < misbehaviour.size();) {
      const std::size_t comma = std::min(misbehaviour.find(',', at), misbehaviour.size());
      tnc.args.push_back(misbehaviour.substr(at, comma - at));
      at = comma + 1;
    }
    ASSERT_TRUE(tncScreen.Start(tnc));
    ASSERT_TRUE(tncScreen.WaitForText(kListening));
    const std::string row = tncScreen.Row(1);
    port = std::stoi(row.substr(row.find(kListening) + kListening.size()));
    after.insert(after.begin(), Step{"C REMOTE\r", "*** CONNECTED to REMOTE"});
    ASSERT_TRUE(Session(port, after));
  }
  // The terminal in mailbox mode; its exit code.
  int RunMailbox(std::vector<std::string> args, const std::string& comlines = "",
                 const std::string& env = "") {
    dir.Write("VEXAL.CFG", EmptyConfiguration());
    const std::string line = comlines.empty() ? "tcp:127.0.0.1:" + std::to_string(port) : comlines;
    ScreenSession& s = terminal;
    Launch launch = VexalLaunch(dir, std::move(args), line);
    if (!env.empty()) launch.env.push_back(env);
    if (!s.Start(launch)) return -1;
    if (!s.WaitForExit(kMailboxTimeout)) return -1;
    return s.ExitCode().value_or(-1);
  }

  TempDir dir;
  TempDir station;
  ScreenSession tncScreen;
  ScreenSession terminal;
  int port = 0;
};

TEST_F(Mailbox, UploadEndsWithCodeZeroAndTheStationHasTheFile) {
  const std::string data = RandomBytes(3000);
  dir.Write("REPORT.BIN", data);
  StartConnectedTnc();
  EXPECT_EQ(RunMailbox({"-MBXL", "1", "U", "REPORT.BIN"}), 0) << terminal.Report();
  EXPECT_NE(terminal.Raw().find("MBXYAPP UpLoad Start."), std::string::npos);
  EXPECT_EQ(ReadFile(station.File("REPORT.BIN")), data);
}

TEST_F(Mailbox, DownloadEndsWithCodeZeroAndLeavesTheFile) {
  const std::string data = RandomBytes(3000);
  station.Write("mail.bin", data);
  StartConnectedTnc("", {{"GET mail.bin\r", "Start your download now."}});
  EXPECT_EQ(RunMailbox({"-mbxl", "1", "d", "Mail.In"}), 0) << terminal.Report();
  EXPECT_NE(terminal.Raw().find("MBXYAPP DownLoad Start."), std::string::npos);
  // The name as the caller wrote it.
  EXPECT_EQ(ReadFile(dir.File("Mail.In")), data);
}

// Files in the terminal's directory other than its configuration.
std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    if (e.path().filename() != "VEXAL.CFG") names.push_back(e.path().filename().string());
  }
  return names;
}

// A download that does not complete, whichever way it ends, leaves the older
// file of that name as it was and nothing beside it.
TEST_F(Mailbox, FailedDownloadKeepsTheOlderFile) {
  station.Write("mail.bin", RandomBytes(3000));
  dir.Write("Mail.In", "yesterday's mail");
  StartConnectedTnc("--cancel-at=1", {{"GET mail.bin\r", "Start your download now."}});
  EXPECT_EQ(RunMailbox({"-MBXL", "1", "D", "Mail.In"}), 0) << terminal.Report();
  EXPECT_EQ(ReadFile(dir.File("Mail.In")), "yesterday's mail");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"Mail.In"});
}

// The switch from the environment reaches mailbox mode: the sums are
// checked, and the wrong one ends the download with the old file kept.
TEST_F(Mailbox, YappcFromTheEnvironmentChecksTheSums) {
  station.Write("mail.bin", RandomBytes(3000));
  dir.Write("Mail.In", "yesterday's mail");
  StartConnectedTnc("--yappc,--bad-sum-at=2", {{"GET mail.bin\r", "Start your download now."}});
  EXPECT_EQ(RunMailbox({"-MBXL", "1", "D", "Mail.In"}, "", "VEXAL_YAPPC=1"), 0) << terminal.Report();
  EXPECT_NE(terminal.Raw().find("Checksum Error !!! Yapp Cancel ..."), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("Mail.In")), "yesterday's mail");
}

class MailboxSignal : public Mailbox, public testing::WithParamInterface<int> {};

TEST_P(MailboxSignal, DownloadEndedBySignalKeepsTheOlderFile) {
  station.Write("mail.bin", RandomBytes(3000));
  dir.Write("mail.txt", "yesterday's mail");
  // The station stops after its first data packet: the download waits.
  StartConnectedTnc("--stall-at=2", {{"GET mail.bin\r", "Start your download now."}});
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  ASSERT_TRUE(terminal.Start(
      VexalLaunch(dir, {"-MBX", "1", "D", "mail.txt"}, "tcp:127.0.0.1:" + std::to_string(port))));
  ASSERT_TRUE(terminal.WaitForText("RcvData", AtRow(11), kMailboxTimeout)) << terminal.Report();
  terminal.Signal(GetParam());
  ASSERT_TRUE(terminal.WaitForExit(kMailboxTimeout));
  EXPECT_EQ(terminal.ExitCode(), 128 + GetParam());
  EXPECT_EQ(ReadFile(dir.File("mail.txt")), "yesterday's mail");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"mail.txt"});
}

INSTANTIATE_TEST_SUITE_P(TermAndHup, MailboxSignal, testing::Values(SIGTERM, SIGHUP));

TEST_F(Mailbox, MissingUploadFileEndsWithCodeTwo) {
  StartConnectedTnc();
  EXPECT_EQ(RunMailbox({"-MBX", "1", "U", "NOFILE.BIN"}), 2) << terminal.Report();
  EXPECT_TRUE(terminal.Contains("File Not Found..."));
}

TEST_F(Mailbox, NoServiceAndWrongParametersEndWithTheirCodes) {
  EXPECT_EQ(RunMailbox({"-MBX", "1", "U", "F.BIN"}, dir.File("no-such-device")), 1);
  EXPECT_TRUE(terminal.Contains("Not Open Comport ..."));
  ScreenSession again;
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  ASSERT_TRUE(again.Start(VexalLaunch(dir, {"-MBX", "x", "U", "F.BIN"}, dir.File("no-such-device"))));
  ASSERT_TRUE(again.WaitForExit());
  EXPECT_EQ(again.ExitCode(), 3);
  EXPECT_TRUE(again.Contains("Mailbox parameters wrong"));
}

}  // namespace
}  // namespace e2e
