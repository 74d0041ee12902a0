// Our AX.25 link and our AGW client against a real, independent AX.25 stack:
// direwolf's, over modulated audio at 9600 bit/s, with the simulator's
// station behind instance B's AGW port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ax25/test_calls.h"
#include "radio_bench.h"

namespace radio {
namespace {

using ax25::Call;

// Generous: a loaded machine slows the modems, not the air.
constexpr int kConnectMs = 30000;
constexpr int kExchangeMs = 120000;

class RadioBench : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/radio-station-XXXXXX";
    stationDir_ = mkdtemp(pattern);
    bench_ = StartBench(9600, stationDir_);
  }
  static void TearDownTestSuite() {
    StopBench(bench_);
    std::string rm = "rm -rf " + stationDir_;
    if (std::system(rm.c_str()) != 0) {
    }
  }
  void SetUp() override {
    // Only a modem program that cannot run here is a reason to skip.
    if (!bench_.up) GTEST_SKIP() << "radio bench unavailable: " << bench_.why;
  }

  static Bench bench_;
  static std::string stationDir_;
};

Bench RadioBench::bench_;
std::string RadioBench::stationDir_;

template <typename Core>
std::string Drain(Core& core) {
  std::string s(8192, '\0');
  s.resize(core.ReadReceived(reinterpret_cast<std::uint8_t*>(s.data()), s.size()));
  return s;
}

TEST_F(RadioBench, OurLinkOverKissChatsAndCarriesManyFramesBothWays) {
  const int fd = ConnectLocal(bench_.aKiss);
  ASSERT_GE(fd, 0);
  ax25::KissStation station(Call("N0KIS"));
  ax25::LinkParams p;
  p.frack = 2 * ax25::kMicrosPerSecond;
  p.pacLen = 128;
  station.Link().SetParams(p);
  station.Link().Connect(Call("REMOTE"), ax25::Path{}, Now());
  std::string got;
  ax25::LinkEvent e;
  bool connected = false;
  ASSERT_TRUE(Drive(fd, station, kConnectMs, [&] {
    while (station.Link().NextEvent(e)) connected = e.kind == ax25::LinkEventKind::kConnected;
    got += Drain(station.Link());
    return connected && got.find("Type HELP") != std::string::npos;
  })) << got;

  const std::string help = "HELP\r";
  station.Link().Send(reinterpret_cast<const std::uint8_t*>(help.data()), help.size(), radio::Now());
  ASSERT_TRUE(Drive(fd, station, kExchangeMs, [&] {
    got += Drain(station.Link());
    return got.find("Anything else is echoed back.") != std::string::npos;
  })) << got;

  // Lines of every printable character through many I frames each way;
  // the station echoes each one.
  std::string sent;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    for (int c = 0; c < 200; ++c) line += static_cast<char>(' ' + 1 + (c + i) % 94);
    sent += line + "\r";
    expected += "You said: " + line + "\r";
  }
  std::size_t at = 0;
  got.clear();
  ASSERT_TRUE(Drive(fd, station, kExchangeMs, [&] {
    at += station.Link().Send(reinterpret_cast<const std::uint8_t*>(sent.data()) + at,
                              sent.size() - at, radio::Now());
    got += Drain(station.Link());
    return got.size() >= expected.size();
  })) << got.size() << " of " << expected.size();
  EXPECT_EQ(got, expected);

  station.Link().Disconnect(Now());
  bool down = false;
  EXPECT_TRUE(Drive(fd, station, kConnectMs, [&] {
    while (station.Link().NextEvent(e)) down = e.kind == ax25::LinkEventKind::kDisconnected;
    return down;
  }));
  close(fd);
}

TEST_F(RadioBench, AgwClientThroughTheModemProgramsOwnLink) {
  const int fd = ConnectLocal(bench_.aAgw);
  ASSERT_GE(fd, 0);
  ax25::AgwClient client(Call("N0AGW"));
  client.Start();
  client.Connect(Call("REMOTE"), ax25::Path{});
  std::string got;
  ax25::AgwEvent e;
  bool connected = false;
  ASSERT_TRUE(Drive(fd, client, kConnectMs, [&] {
    while (client.NextEvent(e)) connected = connected || e.kind == ax25::AgwEventKind::kConnected;
    got += Drain(client);
    return connected && got.find("Type HELP") != std::string::npos;
  })) << got;
  const std::string line = "hello over AGW\r";
  client.Send(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  ASSERT_TRUE(Drive(fd, client, kExchangeMs, [&] {
    got += Drain(client);
    return got.find("You said: hello over AGW") != std::string::npos;
  })) << got;
  client.Disconnect();
  bool down = false;
  EXPECT_TRUE(Drive(fd, client, kConnectMs, [&] {
    while (client.NextEvent(e)) down = e.kind == ax25::AgwEventKind::kDisconnected;
    return down;
  }));
  close(fd);
}

TEST_F(RadioBench, ACallNobodyAnswersEndsInRetryExceeded) {
  const int fd = ConnectLocal(bench_.aKiss);
  ASSERT_GE(fd, 0);
  ax25::KissStation station(Call("N0KIS-2"));
  ax25::LinkParams p;
  p.frack = 1 * ax25::kMicrosPerSecond;
  p.retries = 3;
  station.Link().SetParams(p);
  station.Link().Connect(Call("NOBODY"), ax25::Path{}, Now());
  ax25::LinkEvent e;
  bool exceeded = false;
  EXPECT_TRUE(Drive(fd, station, kConnectMs, [&] {
    while (station.Link().NextEvent(e)) exceeded = e.kind == ax25::LinkEventKind::kRetryExceeded;
    return exceeded;
  }));
  close(fd);
}

}  // namespace
}  // namespace radio
