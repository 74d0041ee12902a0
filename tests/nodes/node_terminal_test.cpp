// The built terminal on a node's internet ports, against Debian's own
// programs as the far side (tools/node-peers):
//   - axudp: to ax25ipd, a KISS TNC whose channel is UDP, with the
//     simulator's station on our AX.25 link behind a pty pair: connect,
//     chat, a 20 KB YAPP file each way;
//   - telnet: to inetutils telnetd, which runs a node's login and the
//     simulated TNC behind it: the dialogue, and YAPP files holding every
//     byte value (IAC, CR NUL and CR LF among them) each way.
// Files are compared byte for byte. A missing peer program skips the test
// with its reason (tools/deps installs them).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"
#include "node_peers.h"

namespace e2e {
namespace {

constexpr Millis kLinkTimeout{20000};
constexpr Millis kTransferTimeout{60000};

std::string Difference(const std::string& path, const std::string& bytes) {
  const std::string got = FileText(path);
  std::size_t at = 0;
  while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) ++at;
  return path + ": " + std::to_string(got.size()) + " bytes of " + std::to_string(bytes.size()) +
         ", first difference at " + std::to_string(at);
}

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n) + 11);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Every byte value, then the sequences a Telnet stream treats apart.
std::string EveryByte() {
  std::string s;
  for (int round = 0; round < 8; ++round) {
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  }
  using namespace std::string_view_literals;
  for (std::string_view run : {"\xff\xff\xff"sv, "\r\n"sv, "\r\0"sv, "\r\r\n"sv, "\xff\xfb\x01"sv,
                               "\xff\xfd\0"sv, "\n\r"sv, "\r"sv}) {
    s += run;
  }
  return s;
}

class TerminalOnANode : public testing::Test {
 protected:
  void OpenYappMenu() { e2e::OpenYappMenu(screen); }
  // The window's result, then the prompt alone on its row again.
  void WaitForResult(std::string_view result) {
    ASSERT_TRUE(screen.WaitForText(result, At(14, 25), kTransferTimeout));
    ASSERT_TRUE(screen.WaitForNoText(result, At(14, 25), Millis(15000)));
    ASSERT_TRUE(screen.WaitUntil([&] { return screen.Row(2) == kYappPrompt; }, "the YAPP prompt",
                                 Millis(20000)));
  }
  void Upload(const std::string& name, const std::string& data) {
    dir.Write(name, data);
    screen.Type("U " + name + "\r");
    WaitForResult("Up Load OK !");
    EXPECT_TRUE(screen.WaitUntil([&] { return FileText(station.File(name)) == data; },
                                 "the station's copy equals the file"))
        << Difference(station.File(name), data);
  }
  // From the YAPP menu: back to the terminal, GET, the download, compared.
  void Download(const std::string& name, const std::string& data) {
    station.Write(name, data);
    screen.Type("T\r");
    screen.Type("GET " + name + "\r");
    ASSERT_TRUE(screen.WaitForText("Start your download now.", Anywhere(), kLinkTimeout));
    OpenYappMenu();
    const std::string got = "got-" + name;
    screen.Type("D " + got + "\r");
    WaitForResult("Down Load OK !");
    EXPECT_EQ(FileText(dir.File(got)), data) << Difference(dir.File(got), data);
  }
  void Chat() {
    ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE", Anywhere(), kLinkTimeout));
    ASSERT_TRUE(screen.WaitForText("Type HELP", Anywhere(), kLinkTimeout));
    screen.Type("hello from the internet\r");
    ASSERT_TRUE(screen.WaitForText("You said: hello from the internet", Anywhere(), kLinkTimeout));
  }
  void ByeAndQuit() {
    screen.Type("T\r");
    screen.Type("BYE\r");
    ASSERT_TRUE(screen.WaitForText("*** DISCONNECTED", Anywhere(), kLinkTimeout));
    QuitFromCommandMode(screen);
    EXPECT_EQ(screen.ExitCode(), 0) << screen.Report();
  }

  NodePeers peers;
  TempDir station;
  TempDir dir;
  ScreenSession screen;
};

// ax25ipd routes the station's frames for N0NODE to the terminal's UDP
// port, as a node's MAP entry does; the terminal's line names ax25ipd's.
TEST_F(TerminalOnANode, AxudpThroughAx25ipdConnectsChatsAndCarriesYappBothWays) {
  if (!peers.Start("axudp", station.Path(), "N0NODE-1 ")) GTEST_SKIP() << peers.Why();
  dir.Write("VEXAL.CFG", DosText({"StartParamSet:ON", "MYCALL N0NODE-1", "ECHO OFF",
                                  "AUTOLF OFF", "*** END"}));
  const std::string line =
      "axudp:127.0.0.1:" + peers.Port("AXUDP_PEER") + "," + peers.Port("AXUDP_LOCAL");
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, line)));
  ASSERT_TRUE(screen.WaitForText("AUTOLF was"));
  screen.Type("C REMOTE\r");
  Chat();
  if (HasFatalFailure()) return;
  OpenYappMenu();
  Upload("up.bin", RandomBytes(20000));
  if (HasFatalFailure()) return;
  Download("down.bin", RandomBytes(20001));
  if (HasFatalFailure()) return;
  ByeAndQuit();
  EXPECT_NE(peers.Log("station.log").find("kiss-connected N0NODE-1"), std::string::npos)
      << peers.Log("station.log");
}

// telnetd asks for a user and a password, as a node does, then the TNC
// answers; no negotiation shows on the screen.
TEST_F(TerminalOnANode, TelnetThroughTelnetdLogsInAndCarriesEveryByteBothWays) {
  if (!peers.Start("telnet", station.Path(), "")) GTEST_SKIP() << peers.Why();
  dir.Write("VEXAL.CFG", DosText({"StartParamSet:OFF"}));
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, "telnet:127.0.0.1:" + peers.Port("TELNET"))));
  ASSERT_TRUE(screen.WaitForText("user:", Anywhere(), kLinkTimeout));
  screen.Type("N0NODE\r");
  ASSERT_TRUE(screen.WaitForText("password:", Anywhere(), kLinkTimeout));
  screen.Type("secret\r");
  ASSERT_TRUE(screen.WaitForText("Welcome N0NODE", Anywhere(), kLinkTimeout));
  ASSERT_TRUE(screen.WaitForText("cmd:", Anywhere(), kLinkTimeout));
  for (std::string_view garbage : {"\xff", "\xfb", "\xfd", "\u00ff"}) {
    EXPECT_FALSE(screen.Contains(garbage)) << "negotiation on the screen";
  }
  screen.Type("ECHO OFF\rAUTOLF OFF\r");
  ASSERT_TRUE(screen.WaitForText("AUTOLF was", Anywhere(), kLinkTimeout)) << peers.Log("station.log");
  screen.Type("C REMOTE\r");
  Chat();
  if (HasFatalFailure()) return;
  OpenYappMenu();
  Upload("every.bin", EveryByte());
  if (HasFatalFailure()) return;
  Download("every-down.bin", EveryByte() + "\xff");
  if (HasFatalFailure()) return;
  ByeAndQuit();
}

}  // namespace
}  // namespace e2e
