// The whole simulator on simulated time: the test is the host, speaking
// YAPP through the TNC in transparent mode to the remote station.
#include "tncsim/simulator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tncsim/tnc_fixture.h"

namespace tncsim {
namespace {

namespace fs = std::filesystem;
using tests::Bytes;

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/simulator_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    log.KeepLines(true);
  }
  void TearDown() override { fs::remove_all(dir); }

  void Make(std::uint32_t rate = 9600, const YappMisbehaviour& bad = {}) {
    SimConfig config;
    config.link.rateBitsPerSecond = rate;
    config.station.dir = dir;
    config.station.yapp = bad;
    sim = std::make_unique<Simulator>(config, log);
    sim->Start(now);
  }
  // Runs until the next event, or by ms at most.
  void Advance(std::uint64_t ms) {
    const tnc::Micros end = now + ms * tnc::kMicrosPerMs;
    tnc::Micros next = sim->NextEvent();
    now = std::max(now + 1, std::min(next, end));
    sim->Step(now);
    Drain();
  }
  void Drain() {
    std::uint8_t buffer[4096];
    while (std::size_t n = sim->TakeForHost(buffer, sizeof buffer)) {
      host.append(reinterpret_cast<const char*>(buffer), n);
    }
  }
  void Type(const std::string& s) {
    std::size_t done = 0;
    for (int guard = 0; done < s.size() && guard < 100000; ++guard) {
      done += sim->FromHost(reinterpret_cast<const std::uint8_t*>(s.data()) + done,
                            s.size() - done, now);
      Drain();
      if (done < s.size()) Advance(10);
    }
    ASSERT_EQ(done, s.size());
  }
  // Waits (on simulated time) until the host has received text; takes it
  // and everything before it out of what was received.
  bool Expect(const std::string& text, std::uint64_t withinMs = 60000) {
    const tnc::Micros end = now + withinMs * tnc::kMicrosPerMs;
    while (host.find(text) == std::string::npos && now < end) Advance(1000);
    const std::size_t at = host.find(text);
    if (at == std::string::npos) return false;
    host.erase(0, at + text.size());
    return true;
  }
  void Wait(std::uint64_t ms) {
    const tnc::Micros end = now + ms * tnc::kMicrosPerMs;
    while (now < end) Advance((end - now + tnc::kMicrosPerMs - 1) / tnc::kMicrosPerMs);
  }
  void ConnectAndTransparent() {
    Type("C REMOTE\r");
    ASSERT_TRUE(Expect("Type HELP for the commands.\r"));
    Type("\003TRANS\r");
    Wait(1000);
    host.clear();
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir;
  tnc::EventLog log;
  std::unique_ptr<Simulator> sim;
  tnc::Micros now = 0;
  std::string host;
};

std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 31 + 7) & 0xFF);
  return s;
}

std::string Packet(int type, const std::string& body) {
  return Bytes({type, static_cast<int>(body.size() & 0xFF)}) + body;
}

TEST_F(SimulatorTest, UploadToTheStationThroughTheTnc) {
  Make(9600);
  ConnectAndTransparent();
  const std::string content = Pattern(1000);
  Type(Bytes({5, 1}));
  ASSERT_TRUE(Expect(Bytes({6, 1})));
  Type(Packet(1, std::string("C:\\UP\\FILE.BIN") + '\0' + "1000" + '\0'));
  ASSERT_TRUE(Expect(Bytes({6, 2})));
  for (std::size_t at = 0; at < content.size(); at += 256) {
    Type(Packet(2, content.substr(at, 256)));
  }
  Type(Bytes({3, 1}));
  ASSERT_TRUE(Expect(Bytes({6, 3})));
  Type(Bytes({4, 1}));
  ASSERT_TRUE(Expect(Bytes({6, 4})));
  EXPECT_EQ(Read("FILE.BIN"), content);
  // Leaving transparent mode as the terminal does.
  Wait(3000);
  Type(Bytes({3, 3, 3}));
  Wait(2000);
  EXPECT_TRUE(Expect("cmd:"));
  EXPECT_EQ(sim->TheTnc().Mode(), tnc::TncMode::kCommand);
}

TEST_F(SimulatorTest, DownloadFromTheStationWithHoldsBetweenPackets) {
  Make(9600);
  const std::string content = Pattern(700);
  std::ofstream(dir + "/get.bin", std::ios::binary) << content;
  Type("C REMOTE\r");
  ASSERT_TRUE(Expect("commands.\r"));
  Type("GET get.bin\r");
  ASSERT_TRUE(Expect("Start your download now.\r"));
  Type("\003TRANS\r");
  ASSERT_TRUE(Expect(Bytes({5, 1})));
  Type(Bytes({6, 1}));
  ASSERT_TRUE(Expect(Packet(1, std::string("get.bin") + '\0' + "700" + '\0')));
  Type(Bytes({6, 2}));
  std::string received;
  // The host holds RTS around each packet it writes to disk, as the terminal
  // does; right after data the pulse is a hold, not a break.
  for (std::size_t at = 0; at < content.size(); at += 256) {
    const std::string packet = Packet(2, content.substr(at, 256));
    ASSERT_TRUE(Expect(packet)) << at;
    received += content.substr(at, 256);
    sim->SetRts(false, now);
    sim->SetRts(true, now + 100);
  }
  ASSERT_TRUE(Expect(Bytes({3, 1})));
  EXPECT_EQ(sim->TheTnc().Mode(), tnc::TncMode::kTransparent);
  Type(Bytes({6, 3}));
  ASSERT_TRUE(Expect(Bytes({4, 1})));
  Type(Bytes({6, 4}));
  Wait(1000);
  EXPECT_EQ(received, content);
}

// At a slow rate the station keeps only a few packets between itself and the
// host, so a cancel is answered in seconds, not after the rest of the file.
TEST_F(SimulatorTest, CancelDuringASlowDownloadIsAnsweredSoon) {
  Make(1200);
  std::ofstream(dir + "/big.bin", std::ios::binary) << Pattern(30000);
  Type("C REMOTE\r");
  ASSERT_TRUE(Expect("commands.\r"));
  Type("GET big.bin\r\003TRANS\r");
  ASSERT_TRUE(Expect(Bytes({5, 1})));
  Type(Bytes({6, 1}));
  ASSERT_TRUE(Expect(std::string("big.bin") + '\0' + "30000" + '\0'));
  Type(Bytes({6, 2}));
  Wait(10000);
  host.clear();
  Type(Bytes({0x18, 0}));
  EXPECT_TRUE(Expect(Bytes({6, 5}), 15000));
}

TEST_F(SimulatorTest, RtsInactiveHoldsTheTncsOutput) {
  Make(0);
  Drain();
  host.clear();
  sim->SetRts(false, now);
  Type("ECHO\r");
  Wait(2000);
  EXPECT_EQ(host, "");
  sim->SetRts(true, now);
  Drain();
  EXPECT_EQ(host, "ECHO\r\nECHO ON\r\ncmd:");
}

TEST_F(SimulatorTest, StationDroppingTheLinkMidTransfer) {
  YappMisbehaviour bad;
  bad.dropAt = 1;
  Make(0, bad);
  ConnectAndTransparent();
  Type(Bytes({5, 1}));
  ASSERT_TRUE(Expect(Bytes({6, 1})));
  Type(Packet(1, std::string("X") + '\0' + "300" + '\0'));
  ASSERT_TRUE(Expect(Bytes({6, 2})));
  Type(Packet(2, Pattern(256)));
  EXPECT_TRUE(Expect("*** DISCONNECTED\r\ncmd:"));
  EXPECT_EQ(sim->TheTnc().Mode(), tnc::TncMode::kCommand);
  EXPECT_FALSE(fs::exists(dir + "/X"));
}

TEST_F(SimulatorTest, ConnectCalledOffAndTriedAgain) {
  Make(1200);
  Type("C REMOTE\r");
  Type("D\r");  // before the answer can have come back
  EXPECT_TRUE(Expect("*** DISCONNECTED\r\ncmd:"));
  Wait(2000);
  Type("C REMOTE\r");
  EXPECT_TRUE(Expect("*** CONNECTED to REMOTE\r\n"));
  EXPECT_TRUE(Expect("Type HELP for the commands.\r"));
}

TEST_F(SimulatorTest, ChattingOnCallsOffAFileOnOffer) {
  Make(0);
  std::ofstream(dir + "/f.txt") << "data";
  Type("C REMOTE\r");
  ASSERT_TRUE(Expect("commands.\r"));
  Type("GET f.txt\r");
  ASSERT_TRUE(Expect("Start your download now.\r"));
  Type("never mind\r");
  EXPECT_TRUE(Expect("You said: never mind\r"));
  Wait(30000);
  EXPECT_EQ(host.find(Bytes({5, 1})), std::string::npos);  // no SI after that
}

TEST_F(SimulatorTest, StationChatCommands) {
  Make(0);
  std::ofstream(dir + "/one.txt") << "12345";
  Type("C REMOTE\r");
  ASSERT_TRUE(Expect("commands.\r"));
  Type("LIST\r");
  EXPECT_TRUE(Expect("one.txt  5\r"));
  Type("GET ../etc/passwd\r");
  EXPECT_TRUE(Expect("Not a file name: ../etc/passwd\r"));
  Type("GET nothing\r");
  EXPECT_TRUE(Expect("No such file: nothing\r"));
  Type("BYE\r");
  EXPECT_TRUE(Expect("73, bye.\r"));
  EXPECT_TRUE(Expect("*** DISCONNECTED\r\ncmd:"));
}

}  // namespace
}  // namespace tncsim
