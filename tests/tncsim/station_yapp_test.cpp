// The station's YAPP against a small scripted counterpart: the test writes
// the other side's packets byte by byte and reads what the station answers.
#include "tncsim/station_yapp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tncsim/tnc_fixture.h"

namespace tncsim {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using tests::Bytes;

const std::string kSi = Bytes({5, 1}), kRr = Bytes({6, 1}), kRf = Bytes({6, 2}),
                  kAf = Bytes({6, 3}), kAt = Bytes({6, 4}), kCa = Bytes({6, 5}),
                  kEf = Bytes({3, 1}), kEt = Bytes({4, 1});

std::string Body(int type, const std::string& body) {
  return Bytes({type, static_cast<int>(body.size() & 0xFF)}) + body;
}
std::string Header(const std::string& name, std::size_t size) {
  return Body(1, name + '\0' + std::to_string(size) + '\0');
}
std::string Data(const std::string& chunk) { return Body(2, chunk); }

std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

class StationYappTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/station_yapp_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    log.KeepLines(true);
  }
  void TearDown() override { fs::remove_all(dir); }

  StationYapp& Station(const YappMisbehaviour& bad = {}) {
    station = std::make_unique<StationYapp>(dir, bad, log, out);
    return *station;
  }
  void Feed(const std::string& bytes) {
    for (char c : bytes) station->FromLink(static_cast<std::uint8_t>(c), now);
    station->Step(now);
  }
  void Wait(tnc::Micros us) {
    now += us;
    station->Step(now);
  }
  // Everything the station sends, taken as fast as it makes it.
  std::string Out() {
    std::string s;
    while (!out.Empty()) {
      while (!out.Empty()) s += static_cast<char>(out.Pop());
      station->Step(now);
    }
    return s;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir;
  tnc::EventLog log;
  StationOut out;
  std::unique_ptr<StationYapp> station;
  tnc::Micros now = 0;
};

TEST_F(StationYappTest, ReceivesAFileSentToIt) {
  const std::string content = Pattern(300);
  Station().StartReceive(now);
  EXPECT_EQ(Out(), kRr);
  Feed(Header("C:\\UP\\A.TXT", 300));
  EXPECT_EQ(Out(), kRf);
  Feed(Data(content.substr(0, 256)) + Data(content.substr(256)));
  EXPECT_EQ(Out(), "");  // data is streamed, not answered
  Feed(kEf);
  EXPECT_EQ(Out(), kAf);
  EXPECT_EQ(Read("A.TXT"), content);
  Feed(kEt);
  EXPECT_EQ(Out(), kAt);
  EXPECT_FALSE(station->Active());
  EXPECT_EQ(Files(), std::vector<std::string>{"A.TXT"});
}

TEST_F(StationYappTest, KeepsOnlyASafeBaseNameOfTheHeader) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../etc/x.txt", "x.txt"}, {"C:\\DIR\\..\\B.BIN", "B.BIN"},
      {"/abs/path/c", "c"}, {"D:E.TXT", "E.TXT"},
      {".hidden", ""}, {"dir/", ""}, {"", ""}, {"bad\x01name", ""},
  };
  for (const auto& [given, kept] : cases) EXPECT_EQ(SafeFileName(given), kept) << given;

  Station().StartReceive(now);
  Out();
  Feed(Header("../.profile", 0));
  EXPECT_EQ(Out(), Body(0x15, "Cannot create file"));  // NR: refused, nothing written
  EXPECT_TRUE(Files().empty());
}

TEST_F(StationYappTest, CancelFromThePeerRemovesThePartialFile) {
  Station().StartReceive(now);
  Feed(Header("P.BIN", 600) + Data(Pattern(256)));
  Out();
  Feed(Body(0x18, ""));
  EXPECT_EQ(Out(), kCa);
  EXPECT_FALSE(station->Active());
  EXPECT_TRUE(Files().empty());
}

TEST_F(StationYappTest, SendsAFileWhenAsked) {
  const std::string content = Pattern(512);
  Write("get.bin", content);
  std::string why;
  ASSERT_TRUE(Station().StartSend("get.bin", now, why)) << why;
  EXPECT_EQ(Out(), "");  // time for the user to start the download
  Wait(StationYapp::kSendStartDelay);
  EXPECT_EQ(Out(), kSi);
  Wait(StationYapp::kSiRepeat);  // nobody answered yet: SI again
  EXPECT_EQ(Out(), kSi);
  Feed(kRr);
  EXPECT_EQ(Out(), Header("get.bin", 512));
  Feed(kRf);
  // 512 bytes: two full packets with length byte 00, then EF.
  EXPECT_EQ(Out(), Data(content.substr(0, 256)) + Data(content.substr(256)) + kEf);
  Feed(kAf);
  EXPECT_EQ(Out(), kEt);
  Feed(kAt);
  EXPECT_FALSE(station->Active());
}

// On a slow channel the whole file may wait in the modem program after its
// EF: the wait for AF counts from when nothing is held any more.
TEST_F(StationYappTest, TheWaitForAnAnswerCountsFromWhenNothingIsHeld) {
  Write("get.bin", Pattern(300));
  std::string why;
  ASSERT_TRUE(Station().StartSend("get.bin", now, why)) << why;
  Wait(StationYapp::kSendStartDelay);
  Out();
  Feed(kRr);
  Out();
  Feed(kRf);
  EXPECT_TRUE(Out().ends_with(kEf));
  for (int i = 0; i < 3; ++i) {  // three minutes on the air
    Wait(StationYapp::kAnswerLimit / 2);
    station->OutputHeld(now);
  }
  Wait(StationYapp::kAnswerLimit - 1);
  EXPECT_EQ(Out(), "");
  Feed(kAf);
  EXPECT_EQ(Out(), kEt);
  Wait(StationYapp::kAnswerLimit);  // nothing held: AT is given up on in time
  EXPECT_FALSE(station->Active());
}

// Like a peer that starts its sender at once: one SI the moment the other
// side is ready, none before it and none again.
TEST_F(StationYappTest, SiOnceGoesWhenThePeerIsReadyAndIsNotRepeated) {
  Write("get.bin", "abc");
  YappMisbehaviour once;
  once.siOnce = true;
  std::string why;
  ASSERT_TRUE(Station(once).StartSend("get.bin", now, why)) << why;
  Wait(StationYapp::kSendStartDelay + StationYapp::kSiRepeat);
  EXPECT_EQ(Out(), "");
  station->PeerReady(now);
  EXPECT_EQ(Out(), kSi);
  station->PeerReady(now);
  Wait(StationYapp::kAnswerLimit - 1);
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(station->Active());
  Wait(1);
  EXPECT_FALSE(station->Active());
  EXPECT_EQ(Out(), "");
}

// Like a peer that answers CN by going silent, as sender and as receiver.
TEST_F(StationYappTest, NoCaAnswersACancelWithSilence) {
  YappMisbehaviour noCa;
  noCa.noCa = true;
  Station(noCa).StartReceive(now);
  Feed(Header("P.BIN", 600));
  Out();
  Feed(Body(0x18, ""));
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(station->Active());
  EXPECT_TRUE(Files().empty());
}

// A download into the station's own directory creates the file empty while
// the station still sends it: what goes out is what the file held when asked.
TEST_F(StationYappTest, SendsWhatTheFileHeldEvenWhenItIsEmptiedMeanwhile) {
  const std::string content = Pattern(300);
  Write("same.txt", content);
  std::string why;
  ASSERT_TRUE(Station().StartSend("same.txt", now, why)) << why;
  Write("same.txt", "");
  Wait(StationYapp::kSendStartDelay);
  Feed(kRf);
  EXPECT_EQ(Out(), kSi + Data(content.substr(0, 256)) + Data(content.substr(256)) + kEf);
}

TEST_F(StationYappTest, SendSkipsTheHeaderWhenSiIsAnsweredWithRf) {
  Write("E.TXT", "");
  std::string why;
  ASSERT_TRUE(Station().StartSend("e.txt", now, why)) << why;  // names without case
  Wait(StationYapp::kSendStartDelay);
  EXPECT_EQ(Out(), kSi);
  Feed(kRf);
  EXPECT_EQ(Out(), kEf);  // an empty file has no data packet
}

TEST_F(StationYappTest, SendRefusesNamesOutsideItsDirectory) {
  Write("ok", "x");
  std::string why;
  for (const char* name : {"../ok", "/etc/passwd", "missing", ".", ""}) {
    EXPECT_FALSE(Station().StartSend(name, now, why)) << name;
  }
}

TEST_F(StationYappTest, MisbehavesAsItsSwitchesSay) {
  struct Case {
    const char* name;
    YappMisbehaviour bad;
    std::string afterSi;    // answer to the first SI
    std::string afterData;  // answer to the first data packet and EF
    bool drop;
  };
  YappMisbehaviour nr, cancel0, cancel1, tx, silent, stray, stall1, drop1, txEf;
  nr.answerNr = true;
  cancel0.cancelAt = 0;
  cancel1.cancelAt = 1;
  tx.txText = "busy";
  silent.silent = true;
  stray.stray = true;
  stall1.stallAt = 1;
  drop1.dropAt = 1;
  txEf.txText = "wait";
  txEf.txAt = YappPoint::kEf;
  const std::string cn = Body(0x18, "Cancelled by station");
  const Case cases[] = {
      {"answer NR", nr, Body(0x15, "Not ready"), "", false},
      {"cancel at SI", cancel0, cn, "", false},
      {"cancel at packet 1", cancel1, kRr, cn, false},
      {"TX at SI", tx, Body(0x10, "busy"), kAf, false},
      {"silent", silent, "", "", false},
      {"stray bytes", stray, "#?#" + kRr, kAf, false},
      {"stall at packet 1", stall1, kRr, "", false},
      {"drop at packet 1", drop1, kRr, "", true},
      {"TX at EF", txEf, kRr, Body(0x10, "wait"), false},
  };
  for (const Case& c : cases) {
    Station(c.bad).StartReceive(now);
    EXPECT_EQ(Out(), c.afterSi) << c.name;
    Feed(Header("M.BIN", 10));
    Out();
    Feed(Data("0123456789") + kEf);
    std::string answer = Out();
    if (c.bad.stray) answer = answer.substr(0, kAf.size());
    EXPECT_EQ(answer, c.afterData) << c.name;
    EXPECT_EQ(station->TakeDropRequest(), c.drop) << c.name;
    fs::remove(dir + "/M.BIN");
  }
}

TEST_F(StationYappTest, TxAtSiIsSentOnceAndTheRepeatedSiGetsRr) {
  YappMisbehaviour tx;
  tx.txText = "hello";
  Station(tx).StartReceive(now);
  EXPECT_EQ(Out(), Body(0x10, "hello"));
  Feed(kSi);
  EXPECT_EQ(Out(), kRr);
}

TEST_F(StationYappTest, GivesUpAfterALongSilence) {
  Station().StartReceive(now);
  Feed(Header("T.BIN", 10));
  Out();
  Wait(StationYapp::kIdleLimit);
  EXPECT_EQ(Out(), Body(0x18, "Cancelled by station"));
  Wait(StationYapp::kAnswerLimit);
  EXPECT_FALSE(station->Active());
  EXPECT_TRUE(Files().empty());
}

// ---- YAPP-C ----

std::string Summed(const std::string& chunk, int wrongBy = 0) {
  unsigned sum = 0;
  for (char c : chunk) sum += static_cast<unsigned char>(c);
  return Data(chunk) + Bytes({static_cast<int>((sum + static_cast<unsigned>(wrongBy)) & 0xFF)});
}
const std::string kRt = Bytes({6, 6});
std::string Re(const std::string& from, bool sums) {
  return Body(0x15, std::string("R\0", 2) + from + '\0' + (sums ? std::string("C\0", 2) : ""));
}

TEST_F(StationYappTest, YappcReceiverAnswersRtChecksSumsAndResumes) {
  YappMisbehaviour c;
  c.yappc = true;
  const std::string content = Pattern(300);
  Station(c).StartReceive(now);
  Out();
  Feed(Header("P.BIN", 300));
  EXPECT_EQ(Out(), kRt);
  Feed(Summed(content.substr(0, 256)) + Summed(content.substr(256)) + kEf);
  EXPECT_EQ(Out(), kAf);
  EXPECT_EQ(Read("P.BIN"), content);

  // A wrong sum cancels, and no file is made.
  Station(c).StartReceive(now);
  Out();
  Feed(Header("Q.BIN", 300) + Summed(content.substr(0, 256), 1));
  EXPECT_EQ(Out(), kRt + Body(0x18, "Checksum error"));
  EXPECT_FALSE(fs::exists(dir + "/Q.BIN"));

  // With resume on, what an earlier upload left is gone on from.
  c.answerRe = true;
  Write(".R.BIN.part", content.substr(0, 100));
  Station(c).StartReceive(now);
  Out();
  Feed(Header("R.BIN", 300));
  EXPECT_EQ(Out(), Re("100", true));
  Feed(Summed(content.substr(100)) + kEf);
  EXPECT_EQ(Out(), kAf);
  EXPECT_EQ(Read("R.BIN"), content);

  // A break keeps what came in the part file for the next try.
  c.breakAt = 200;
  Station(c).StartReceive(now);
  Out();
  Feed(Header("S.BIN", 300) + Summed(content.substr(0, 256)));
  EXPECT_TRUE(station->TakeDropRequest());
  EXPECT_EQ(Read(".S.BIN.part"), content.substr(0, 200));
}

TEST_F(StationYappTest, YappcSenderTakesRtAndReAndSendsItsFilesTime) {
  const std::string content = Pattern(600);
  Write("get.bin", content);
  // 15 March 2024, 13:45:30 local time, which DOS packs as 586F6DAF.
  struct tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  const struct timespec when[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/get.bin").c_str(), when, 0), 0);
  const std::string header = Body(1, "get.bin\0" "600\0" "586F6DAF\0"s);
  YappMisbehaviour c, badSum, broken;
  c.yappc = true;
  badSum = c;
  badSum.badSumAt = 2;
  broken = c;
  broken.breakAt = 300;
  const std::string cn = Body(0x18, "Cancelled by station");
  const struct {
    const char* what;
    YappMisbehaviour bad;
    std::string answer;
    std::string sent;
    bool drop;
  } cases[] = {
      {"RT", c, kRt, Summed(content.substr(0, 256)) + Summed(content.substr(256, 256)) + Summed(content.substr(512)) + kEf, false},
      {"RE with sums", c, Re("300", true), Summed(content.substr(300, 256)) + Summed(content.substr(556)) + kEf, false},
      {"RE without", c, Re("512", false), Data(content.substr(512)) + kEf, false},
      {"RE past the end", c, Re("601", true), cn, false},
      {"RE not a number", c, Re("-1", true), cn, false},
      {"RF", c, kRf, Data(content.substr(0, 256)) + Data(content.substr(256, 256)) + Data(content.substr(512)) + kEf, false},
      {"wrong sum in packet 2", badSum, kRt, Summed(content.substr(0, 256)) + Summed(content.substr(256, 256), 1) + Summed(content.substr(512)) + kEf, false},
      {"break at byte 300", broken, kRt, Summed(content.substr(0, 256)) + Summed(content.substr(256, 44)), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string why;
    ASSERT_TRUE(Station(k.bad).StartSend("get.bin", now, why)) << why;
    Wait(StationYapp::kSendStartDelay);
    EXPECT_EQ(Out(), kSi);
    Feed(kRr);
    EXPECT_EQ(Out(), header);
    Feed(k.answer);
    EXPECT_EQ(Out(), k.sent);
    EXPECT_EQ(station->TakeDropRequest(), k.drop);
  }
  // Without the switch RT is no answer: the plain station cancels.
  std::string why;
  ASSERT_TRUE(Station().StartSend("get.bin", now, why)) << why;
  Wait(StationYapp::kSendStartDelay);
  Out();
  Feed(kRr);
  EXPECT_EQ(Out(), Header("get.bin", 600));
  Feed(kRt);
  EXPECT_EQ(Out(), cn);
}

}  // namespace
}  // namespace tncsim
