#include "yapp/yapp_transfer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/dos/temp_dir.h"
#include "yapp/yapp_fakes.h"
#include "yapp/yapp_script.h"

namespace yapp {
namespace {

using yapp_test::Bytes;
using yapp_test::DataPackets;
using yapp_test::Header;
using yapp_test::kAF;
using yapp_test::kAT;
using yapp_test::kCA;
using yapp_test::kCN;
using yapp_test::kEF;
using yapp_test::kET;
using yapp_test::kRF;
using yapp_test::kRR;
using yapp_test::kSI;
using yapp_test::Text;
using yapp_test::WithBody;

std::string Letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class YappTransferTest : public ::testing::Test {
 protected:
  YappTransferTest() { std::filesystem::current_path(dir.Path()); }

  std::string Sent() { return f.peer.Sent(0); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir / name); }
  // Every name in the directory, hidden ones included.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  using Names_ = std::vector<std::string>;

  dos_test::TempDir dir;
  yapp_test::YappFakes f;
  yapp_test::Script script{f.peer};
  YappTransfer transfer{f.serial, f.waits, f.console, f.exits, [this] { f.Idle(); }};
};

// ---- Upload ----

TEST_F(YappTransferTest, UploadSendsHeaderDataAndEndsAsThePeerAcknowledges) {
  for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 300u, 512u}) {
    SCOPED_TRACE(size);
    f.peer.ClearSent(0);
    const std::string data = Letters(size);
    dir.WriteFile("A.TXT", data);
    const std::string header = Header("A.TXT", size);
    script.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT});
    transfer.YappUpload(0, "A.TXT");
    EXPECT_EQ(Sent(), kSI + header + DataPackets(data) + kEF + kET);
    EXPECT_EQ(transfer.LastResult(), kUpLoadOk);
    EXPECT_EQ(transfer.ByteCount, static_cast<std::int32_t>(size));
  }
}

// The line is told where each packet that waits for an answer ends (a TNC
// of our own sends it then, not after PACTIME), and never inside the data
// stream, whose frames stay full: the EF ends the last data packet's message.
TEST_F(YappTransferTest, EveryPacketEndsAMessageButTheDataStreamRunsOn) {
  const std::string data = Letters(700);
  dir.WriteFile("A.TXT", data);
  const std::string header = Header("A.TXT", data.size());
  script.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT});
  transfer.YappUpload(0, "A.TXT");
  ASSERT_EQ(Sent(), kSI + header + DataPackets(data) + kEF + kET);
  std::size_t end = 0;
  std::vector<std::size_t> marks;
  for (const std::string& message : {kSI, header, DataPackets(data) + kEF, kET}) {
    marks.push_back(end += message.size());
  }
  EXPECT_EQ(f.peer.Marks(0), marks);

  f.peer.ClearSent(0);
  f.peer.Feed(0, kSI + Header("B.BIN", data.size()) + DataPackets(data) + kEF + kET);
  transfer.YappDownload(0, "B.BIN");
  ASSERT_EQ(Sent(), kRR + kRF + kAF + kAT);
  EXPECT_EQ(f.peer.Marks(0), (std::vector<std::size_t>{2, 4, 6, 8}));
}

TEST_F(YappTransferTest, HeaderCarriesTheFilesOwnNameCutToThirtyButTheFullNameIsOpened) {
  const std::string longName(40, 'n');
  const struct {
    std::string path;
    std::string sent;
  } cases[] = {
      {"srv/radio/private/outgoing/plan.bin", "plan.bin"},
      {"srv\\radio\\plan.bin", "plan.bin"},
      {"srv/" + longName, longName.substr(0, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    f.peer.ClearSent(0);
    std::string host = c.path;
    std::replace(host.begin(), host.end(), '\\', '/');
    dir.WriteFile(host, "right");
    // A file under the sent name beside the program is not the one sent.
    dir.WriteFile(c.sent, "wrong file");
    const std::string header = Header(c.sent, 5);
    yapp_test::Script s(f.peer);
    s.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT});
    transfer.YappUpload(0, c.path);
    EXPECT_EQ(Sent(), kSI + header + DataPackets("right") + kEF + kET);
  }
}

TEST_F(YappTransferTest, UploadAnswersToTheSendInit) {
  dir.WriteFile("F.BIN", "xyz");
  const std::string header = Header("F.BIN", 3);
  const std::string rest = DataPackets("xyz") + kEF + kET;
  const struct {
    const char* what;
    std::vector<std::string> siAnswers;
    std::string sent;
    std::string_view result;
  } cases[] = {
      {"RF skips the header", {kRF}, kSI + rest, kUpLoadOk},
      {"NR ends it, saying so", {Bytes({0x15, 0})}, kSI, kRemoteRefused},
      {"CN is acknowledged", {Bytes({0x18, 2}) + "no"}, kSI + kCA, kYappCancel},
      {"ENQ 2 starts over", {Bytes({5, 2}), kRR}, kSI + kSI + header + rest, kUpLoadOk},
      {"TX sends SI again", {Text("wait"), kRR}, kSI + kSI + header + rest, kUpLoadOk},
      {"a stray byte cancels", {"?"}, kSI + kCN, kPressEscCancel},
      {"an unknown ENQ cancels", {Bytes({5, 9})}, kSI + kCN, kPressEscCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    yapp_test::Script s(f.peer);
    s.On(kSI, c.siAnswers).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT}).On(kCN, {kCA});
    transfer.YappUpload(0, "F.BIN");
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
  }
}

TEST_F(YappTransferTest, UploadAnswersToTheHeader) {
  dir.WriteFile("F.BIN", "xyz");
  const std::string header = Header("F.BIN", 3);
  const struct {
    const char* what;
    std::string answer;
    std::string sent;
    std::string_view result;
  } cases[] = {
      {"NR ends it, saying so", Bytes({0x15, 1}) + "n", kSI + header, kRemoteRefused},
      {"CN is acknowledged", kCN, kSI + header + kCA, kYappCancel},
      {"no answer", "", kSI + header + kCN, kYappTimeout},
      {"RR is unexpected", kRR, kSI + header + kCN, kPressEscCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    yapp_test::Script s(f.peer);
    s.On(kSI, {kRR}).On(header, {c.answer}).On(kCN, {kCA});
    const std::uint64_t start = f.Now();
    transfer.YappUpload(0, "F.BIN");
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
    // Their cancel is followed by a 3 s pause, every end by 5 s.
    if (c.result == kYappCancel) {
      EXPECT_GE(f.Now() - start, 8000u);
    }
  }
}

TEST_F(YappTransferTest, WaitForTheCancelAnswerAnswersTheirCancelAndIgnoresOtherPackets) {
  // A stray byte cancels in RcvWait; the other side then sends data, text
  // and its own cancel before it acknowledges ours.
  f.peer.Feed(0, "?");
  script.On(kCN, {WithBody(2, "ab") + Text("hi") + kCN + kCA});
  const std::uint64_t start = f.Now();
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(Sent(), kCN + kCA);
  EXPECT_EQ(transfer.LastResult(), kPressEscCancel);
  EXPECT_LT(f.Now() - start, 10000u);  // the CA ended the wait
  EXPECT_NE(f.Screen().find("hi\r\n"), std::string::npos);
}

TEST_F(YappTransferTest, CancelBeforeTheirSIIsAcknowledged) {
  f.peer.Feed(0, kCN);
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(Sent(), kCA);
  EXPECT_EQ(transfer.LastResult(), kYappCancel);
  EXPECT_FALSE(Exists("MINE.BIN"));
}

TEST_F(YappTransferTest, SilentPeerGetsSevenSIThenACancel) {
  dir.WriteFile("F.BIN", "xyz");
  const std::uint64_t start = f.Now();
  transfer.YappUpload(0, "F.BIN");
  std::string sevenSI;
  for (int i = 0; i < 7; ++i) sevenSI += kSI;
  EXPECT_EQ(Sent(), sevenSI + kCN);
  EXPECT_EQ(transfer.LastResult(), kYappTimeout);
  // 7 x 20 s for the SI, 120 s for the CA, 5 s for the result.
  const std::uint64_t took = f.Now() - start;
  EXPECT_GT(took, 7 * 19000u + 119000u + 4000u);
  EXPECT_LT(took, 7 * 21000u + 121000u + 6000u);
  // The SI went out 20 s apart.
  std::vector<std::uint64_t> siTimes;
  for (const auto& e : f.peer.Events()) {
    if (e.byte == 5) siTimes.push_back(e.atMs);
  }
  ASSERT_EQ(siTimes.size(), 7u);
  for (std::size_t i = 1; i < siTimes.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(siTimes[i] - siTimes[i - 1]), 20000.0, 1000.0);
  }
}

TEST_F(YappTransferTest, TextAnswersRepeatTheirPacket) {
  dir.WriteFile("F.BIN", "xyz");
  const std::string header = Header("F.BIN", 3);
  script.On(kSI, {kRR}).On(header, {Text("hd?"), kRF}).On(kEF, {Text("ef?"), kAF});
  script.On(kET, {Text("et?"), kAT});
  transfer.YappUpload(0, "F.BIN");
  EXPECT_EQ(Sent(), kSI + header + header + DataPackets("xyz") + kEF + kEF + kET + kET);
  EXPECT_EQ(transfer.LastResult(), kUpLoadOk);
  const std::string screen = f.Screen();
  for (const char* text : {"hd?\r\n", "ef?\r\n", "et?\r\n"}) EXPECT_NE(screen.find(text), std::string::npos);
}

TEST_F(YappTransferTest, UploadCancelsAndTheirEndings) {
  const std::string data = Letters(1000);
  dir.WriteFile("F.BIN", data);
  const std::string header = Header("F.BIN", 1000);
  const std::string firstData = Bytes({2, 0}) + data.substr(0, 256);
  const struct {
    const char* what;
    std::function<void(yapp_test::Script&)> setUp;
    std::string sent;
    std::string_view result;
  } cases[] = {
      {"ESC while data streams",
       [&](yapp_test::Script& s) { s.Do(firstData, [&] { f.device.Type("\x1b"); }); },
       kSI + header + firstData + kCN, kYappCancel},
      {"their CN while data streams",
       [&](yapp_test::Script& s) { s.On(firstData, {kCN}); },
       kSI + header + firstData + kCA, kYappCancel},
      {"a stray byte while data streams",
       [&](yapp_test::Script& s) { s.On(firstData, {"!"}); },
       kSI + header + firstData + kCN, kUnexpectedPacket},
      {"text while data streams is shown and the data goes on",
       [&](yapp_test::Script& s) { s.On(firstData, {Text("busy here")}); },
       kSI + header + DataPackets(data) + kEF + kET, kUpLoadOk},
      {"NR in answer to EF is unexpected",
       [&](yapp_test::Script& s) { s.On(kEF, {WithBody(0x15, "full")}); },
       kSI + header + DataPackets(data) + kEF + kCN, kPressEscCancel},
      {"their CN in answer to EF",
       [&](yapp_test::Script& s) { s.On(kEF, {kCN}); },
       kSI + header + DataPackets(data) + kEF + kCN, kPressEscCancel},
      {"no AF",
       [&](yapp_test::Script& s) { s.On(kEF, {""}); },
       kSI + header + DataPackets(data) + kEF + kCN, kYappTimeout},
      {"ESC while AT is awaited",
       [&](yapp_test::Script& s) { s.Do(kET, [&] { f.device.Type("\x1b", f.Now() + 5000); }); },
       kSI + header + DataPackets(data) + kEF + kET, kUpLoadOk},
      {"CN in answer to ET",
       [&](yapp_test::Script& s) { s.On(kET, {kCN}); },
       kSI + header + DataPackets(data) + kEF + kET, kUpLoadOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    yapp_test::Script s(f.peer);
    c.setUp(s);
    s.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kCN, {kCA});
    transfer.YappUpload(0, "F.BIN");
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
    EXPECT_EQ(dir.ReadFile("F.BIN"), data);
  }
  EXPECT_NE(f.Screen().find("busy here\r\n"), std::string::npos);
}

// ESC while a packet waits for a line that holds (a TNC holding CTS) ends
// that wait and the state's wait for the answer alike; a second ESC ends the
// cancel's own wait on the same line.
TEST_F(YappTransferTest, EscWhileThePacketWaitsForTheLine) {
  const std::string data = Letters(300);
  dir.WriteFile("F.BIN", data);
  const std::string header = Header("F.BIN", 300);
  const std::string all = kSI + header + DataPackets(data);
  const struct {
    const char* what;
    std::string holdAfter;  // empty: from the start
    std::string answer;     // fed as the hold begins
    bool upload;
    std::string sent;
    std::string_view result;
  } cases[] = {
      {"SI held", "", "", true, "", kPressEscCancel},
      {"header held", kSI, kRR, true, kSI, kPressEscCancel},
      {"EF held", DataPackets(data).substr(DataPackets(data).size() - 46), "", true, all,
       kPressEscCancel},
      {"ET held: the file is across", kEF, kAF, true, all + kEF, kUpLoadOk},
      {"RR held", "", "", false, "", kPressEscCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    yapp_test::Script s(f.peer);
    const auto hold = [&] {
      f.peer.HoldWritesUntil(0, f.Now() + 60000);
      f.peer.Feed(0, c.answer);
    };
    if (c.holdAfter.empty()) {
      hold();
    } else {
      s.Do(c.holdAfter, hold);
    }
    s.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF});
    if (!c.upload) f.peer.Feed(0, kSI + header);
    f.device.Type("\x1b", f.Now() + 1000);
    f.device.Type("\x1b", f.Now() + 2000);
    const std::uint64_t start = f.Now();
    if (c.upload) {
      transfer.YappUpload(0, "F.BIN");
    } else {
      transfer.YappDownload(0, "GOT.BIN");
    }
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
    EXPECT_LT(f.Now() - start, 10000u);  // neither the hold nor an answer was waited out
    EXPECT_FALSE(Exists("GOT.BIN"));
    f.peer.HoldWritesUntil(0, 0);
    while (f.console.KeyAvailable()) f.console.KeyRead();
  }
}

TEST_F(YappTransferTest, FileThatEndsShortOfItsSizeIsCancelledNotSentAsWhole) {
  const std::string data = Letters(100000);
  dir.WriteFile("F.BIN", data);
  const std::string header = Header("F.BIN", data.size());
  // The file loses its tail while it is being sent.
  script.On(kSI, {kRR}).On(header, {kRF}).On(kCN, {kCA});
  script.Do(Bytes({2, 0}) + data.substr(0, 256),
            [&] { std::filesystem::resize_file(dir / "F.BIN", 300); });
  transfer.YappUpload(0, "F.BIN");
  EXPECT_EQ(transfer.LastResult(), kFileError);
  EXPECT_EQ(Sent().find(kEF), std::string::npos);
  EXPECT_EQ(Sent().substr(Sent().size() - 2), kCN);
}

TEST_F(YappTransferTest, UploadOfAFileThatIsGoneSendsNothing) {
  transfer.YappUpload(0, "GONE.BIN");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(transfer.LastResult(), kFileError);
  EXPECT_EQ(f.Grid().Bells(), 3);
}

// ---- Download ----

TEST_F(YappTransferTest, DownloadReceivesTheBytesExactly) {
  for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 512u, 100000u}) {
    SCOPED_TRACE(size);
    f.peer.ClearSent(0);
    f.peer.ClearEvents();
    const std::string data = RandomBytes(size);
    f.peer.Feed(0, kSI + Header("THEIRS.BIN", size) + DataPackets(data) + kEF + kET);
    transfer.YappDownload(0, "MINE.BIN");
    EXPECT_EQ(Sent(), kRR + kRF + kAF + kAT);
    EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
    ASSERT_TRUE(Exists("MINE.BIN"));
    EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
    // The peer's name is shown, never used.
    EXPECT_FALSE(Exists("THEIRS.BIN"));
    // Every data packet is written with the sender held.
    int holds = 0, resumes = 0;
    for (const auto& e : f.peer.Events()) {
      holds += e.kind == int14::PeerEventKind::kHold;
      resumes += e.kind == int14::PeerEventKind::kResume;
    }
    EXPECT_EQ(holds, static_cast<int>((size + 255) / 256));
    EXPECT_EQ(resumes, holds);
  }
}

TEST_F(YappTransferTest, DownloadEndingsAndWhatIsLeftOfTheFile) {
  const std::string data = RandomBytes(700);
  const std::string head = kSI + Header("X", 700);
  const std::string firstData = Bytes({2, 0}) + data.substr(0, 256);
  const std::string complete = head + DataPackets(data) + kEF;
  const struct {
    const char* what;
    std::string feed;
    std::string sent;
    std::string_view result;
    bool kept;
  } cases[] = {
      {"their cancel midway", head + firstData + Bytes({0x18, 1}) + "x", kRR + kRF + kCA, kYappCancel, false},
      {"silence midway", head + firstData, kRR + kRF + kCN, kYappTimeout, false},
      {"stray text before SI", "hello\r" + head, kCN, kPressEscCancel, false},
      {"ET before any file", kSI + kET, kRR + kAT, kDownLoadOk, false},
      {"EF before a header", kSI + kEF, kRR + kCN, kPressEscCancel, false},
      {"repeated SI is not answered", kSI + head + DataPackets(data) + kEF + kET, kRR + kRF + kAF + kAT, kDownLoadOk, true},
      {"text is shown and waited past", kSI + Text("hi") + Header("X", 700) + Text("hi") + DataPackets(data) + kEF + kET,
       kRR + kRF + kAF + kAT, kDownLoadOk, true},
      {"their cancel after the file", complete + kCN, kRR + kRF + kAF + kCA, kYappCancel, true},
      {"silence after the file", complete, kRR + kRF + kAF + kCN, kYappTimeout, true},
      {"a second header", complete + Header("Y", 3), kRR + kRF + kAF + kCN, kOneFileOnly, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    dir.WriteFile("MINE.BIN", "old content");
    f.peer.Feed(0, c.feed);
    transfer.YappDownload(0, "MINE.BIN");
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
    // A failed download leaves the old file as it was, and nothing beside it.
    EXPECT_TRUE(dir.ReadFile("MINE.BIN") == (c.kept ? data : "old content"));
    EXPECT_EQ(Names(), Names_{"MINE.BIN"});
    // Whatever is left unread belongs to no one now.
    while (f.peer.Receivable(0) > 0) f.serial.SerialRead(0);
  }
}

TEST_F(YappTransferTest, EscCancelsADownloadAndASecondEscEndsTheWaitForCA) {
  dir.WriteFile("MINE.BIN", "old content");
  f.peer.Feed(0, kSI + Header("X", 700));
  f.device.Type("\x1b", f.Now() + 2000);
  f.device.Type("\x1b", f.Now() + 4000);
  const std::uint64_t start = f.Now();
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(Sent(), kRR + kRF + kCN);
  EXPECT_EQ(transfer.LastResult(), kPressEscCancel);
  EXPECT_EQ(dir.ReadFile("MINE.BIN"), "old content");
  EXPECT_EQ(Names(), Names_{"MINE.BIN"});
  EXPECT_LT(f.Now() - start, 12000u);  // not the 120 s wait for CA
}

// The received file is made anew beside the target: a link in the target's
// place is replaced, never written through.
TEST_F(YappTransferTest, DownloadOverALinkReplacesTheLinkNotTheFileItNames) {
  dir.WriteFile("elsewhere.txt", "not to be touched");
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "MINE.BIN");
  f.peer.Feed(0, kSI + Header("X", 3) + DataPackets("new") + kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
  EXPECT_EQ(dir.ReadFile("elsewhere.txt"), "not to be touched");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "MINE.BIN"));
  EXPECT_EQ(dir.ReadFile("MINE.BIN"), "new");
  EXPECT_EQ(Names(), (Names_{"MINE.BIN", "elsewhere.txt"}));
}

TEST_F(YappTransferTest, DownloadIntoADirectoryThatTakesNoFilesTouchesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  dir.WriteFile("ro/MINE.BIN", "old content");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  f.peer.Feed(0, kSI + Header("X", 3) + DataPackets("new") + kEF + kET);
  transfer.YappDownload(0, "ro/MINE.BIN");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(transfer.LastResult(), kFileError);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(dir.ReadFile("ro/MINE.BIN"), "old content");
}

// The SI came while the TNC was switched to transparent mode: it is answered
// at once, and a sender that never repeats it is not left waiting.
TEST_F(YappTransferTest, DownloadWhoseSIWasAlreadyReceived) {
  const std::string data = RandomBytes(300);
  f.peer.Feed(0, Header("X", 300) + DataPackets(data) + kEF + kET);
  const std::uint64_t start = f.Now();
  transfer.YappDownload(0, "MINE.BIN", true);
  EXPECT_EQ(Sent(), kRR + kRF + kAF + kAT);
  EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
  EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
  EXPECT_LT(f.Now() - start, 7000u);  // the 5 s result pause only
  // The next download waits for its own SI again.
  f.peer.ClearSent(0);
  f.peer.Feed(0, kSI + kET);
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(Sent(), kRR + kAT);
}

// Some peers answer CN by going silent: the window says ESC ends the wait.
TEST_F(YappTransferTest, TheWaitForCAShowsThatEscEndsIt) {
  f.peer.Feed(0, kSI + Header("X", 700));
  f.device.Type("\x1b", f.Now() + 2000);
  transfer.YappDownload(0, "MINE.BIN");
  fileselect_test::ScreenGrid grid;
  const std::string screen = f.Screen();
  grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
  EXPECT_EQ(grid.Text(15, 16, 54), kWindowCancelWaitHint);
}

TEST_F(YappTransferTest, FullDiskCancelsTheDownloadAndErasesIt) {
  // The file size limit stands in for a full disk.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  const std::string data = RandomBytes(100000);
  f.peer.Feed(0, kSI + Header("X", data.size()) + DataPackets(data) + kEF + kET);
  script.On(kCN, {kCA});
  transfer.YappDownload(0, "MINE.BIN");

  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(transfer.LastResult(), kFileError);
  EXPECT_EQ(Sent().substr(0, 4), kRR + kRF);
  EXPECT_NE(Sent().find(kCN), std::string::npos);
  EXPECT_EQ(Sent().find(kAF), std::string::npos);
  EXPECT_EQ(Names(), Names_{});
}

// A download killed outright leaves its receiving file; the next one into
// the directory removes it, and only it.
TEST_F(YappTransferTest, DownloadRemovesReceivingFilesOfProcessesThatAreGone) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  char deadName[64], liveName[64];
  std::snprintf(deadName, sizeof deadName, ".yapp-%x-1f-1", static_cast<unsigned>(gone));
  std::snprintf(liveName, sizeof liveName, ".yapp-%x-1f-1", static_cast<unsigned>(::getppid()));
  dir.WriteFile(deadName, "left by a killed download");
  dir.WriteFile(liveName, "another terminal's download under way");
  dir.WriteFile(".yapp-notes", "not a receiving file");
  const std::string data = RandomBytes(300);
  f.peer.Feed(0, kSI + Header("X", data.size()) + DataPackets(data) + kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
  Names_ expected{".yapp-notes", liveName, "MINE.BIN"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

TEST_F(YappTransferTest, ProgramEndedMidDownloadKeepsTheOldFileAndLeavesNoPartialOne) {
  dir.WriteFile("MINE.BIN", "old content");
  const std::string data = RandomBytes(700);
  f.peer.Feed(0, kSI + Header("X", 700) + Bytes({2, 0}) + data.substr(0, 256));
  // A signal ends the program while the rest is awaited.
  bool exited = false;
  try {
    YappTransfer ending{f.serial, f.waits, f.console, f.exits, [this] {
                          if (f.Now() > 30000) f.exits.Exit(143);
                          f.peer.WaitInput(-1, yapp_test::kIdleMs);
                        }};
    ending.YappDownload(0, "MINE.BIN");
  } catch (const crtx::ExitRoutine::ExitCalled& e) {
    exited = e.code == 143;
  }
  EXPECT_TRUE(exited);
  EXPECT_EQ(dir.ReadFile("MINE.BIN"), "old content");
  EXPECT_EQ(Names(), Names_{"MINE.BIN"});
}

// ---- The window ----

TEST_F(YappTransferTest, WindowShowsHeaderCountStateAndResult) {
  f.console.Write("text before the transfer");
  const std::string data = RandomBytes(100000);
  f.peer.Feed(0, kSI + Header("THEIRS.BIN", data.size()) + DataPackets(data) + kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  const std::string screen = f.Screen();
  // The screen is cleared only at the end; check it just before.
  fileselect_test::ScreenGrid grid;
  grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
  EXPECT_EQ(grid.Text(1, 1, 24), "text before the transfer");
  EXPECT_EQ(grid.Text(15, 5, 54), kWindowBorder);
  EXPECT_EQ(grid.Text(15, 7, 54), kWindowTitle);
  EXPECT_EQ(grid.Text(15, 8, 54), kWindowBlank);
  EXPECT_EQ(grid.Text(15, 16, 54), kWindowCancelHint);
  EXPECT_EQ(grid.Text(15, 18, 54), kWindowBorder);
  EXPECT_EQ(grid.Text(15, 10, 18), "|  Bytes : 100000 ");
  EXPECT_EQ(grid.Text(25, 14, 15), kDownLoadOk);
  // The state row tells the end.
  EXPECT_EQ(grid.Text(26, 11, 10), kStateDone);
  EXPECT_EQ(grid.Bells(), 3);
  // The header's size gives the progress rows, on rows the window leaves empty.
  EXPECT_EQ(grid.Text(15, 12, 48), "|   Done : [##############################] 100%");
  EXPECT_EQ(grid.Text(15, 13, 24), "|   Rate : done in 0:00 ");
  EXPECT_EQ(grid.Text(67, 12, 2), " |");
  EXPECT_EQ(grid.Text(15, 17, 54), kWindowBlank);
  // The header as received, through the display filter (which keeps its 00
  // bytes from the screen), then a line end.
  EXPECT_NE(screen.find("\x1b[9;26HTHEIRS.BIN100000\r\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Start     "), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 7), "\x1b[2J\x1b[H");
}

TEST_F(YappTransferTest, StateRowSaysEndedWhenTheTransferFails) {
  f.peer.Feed(0, kSI + Header("THEIRS.BIN", 1000) + kCN);
  transfer.YappDownload(0, "MINE.BIN");
  const std::string screen = f.Screen();
  fileselect_test::ScreenGrid grid;
  grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
  EXPECT_EQ(grid.Text(26, 11, 10), kStateEnded);
  EXPECT_NE(transfer.LastResult(), kDownLoadOk);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A packet every 100 ms: the rows follow the transfer a few times a second,
// not once a packet.
TEST_F(YappTransferTest, ProgressRowsAreDrawnAFewTimesASecond) {
  constexpr std::size_t kPackets = 40;
  const std::string data = RandomBytes(kPackets * 256);
  f.peer.Feed(0, kSI + Header("THEIRS.BIN", data.size()));
  for (std::size_t i = 0; i < kPackets; ++i) {
    f.peer.FeedAt(f.Now() + 100 * (i + 1), 0, DataPackets(data.substr(i * 256, 256)));
  }
  f.peer.FeedAt(f.Now() + 100 * kPackets, 0, kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  const std::string screen = f.Screen();
  const std::size_t draws = Count(screen, "\x1b[12;16H");
  EXPECT_GE(draws, 10u) << screen;
  EXPECT_LE(draws, 20u) << screen;
  fileselect_test::ScreenGrid grid;
  grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
  EXPECT_EQ(grid.Text(26, 13, 13), "done in 0:04 ");
}

// A transfer that ends early shows where it ended, not the rows drawn last.
TEST_F(YappTransferTest, CancelledDownloadShowsHowFarItCame) {
  const std::string data = RandomBytes(1000);
  f.peer.Feed(0, kSI + Header("THEIRS.BIN", data.size()) + DataPackets(data.substr(0, 256)) + kCN);
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(transfer.LastResult(), kYappCancel);
  const std::string screen = f.Screen();
  fileselect_test::ScreenGrid grid;
  grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
  EXPECT_EQ(grid.Text(26, 12, 37), "[#######-----------------------]  25%");
}

// Without a size in the header the rows stay as the window drew them.
TEST_F(YappTransferTest, HeaderWithoutASizeShowsNoProgress) {
  const std::string data = "abc";
  f.peer.Feed(0, kSI + WithBody(1, std::string("X.BIN\0\0", 7)) + DataPackets(data) + kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  const std::string screen = f.Screen();
  EXPECT_EQ(screen.find("\x1b[12;16H"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\x1b[13;16H"), std::string::npos) << screen;
}

// What the remote sends for the screen (its header, TX text) cannot drive the
// user's terminal: the title and the status query are dropped, colour passes.
TEST_F(YappTransferTest, RemoteHeaderAndTextGoThroughTheDisplayFilter) {
  const std::string data = "abc";
  f.peer.Feed(0, kSI + Text("\x1b]2;title\a\x1b[1mhello\x1b[6n") +
                     Header("X\x1b[c.BIN", data.size()) + DataPackets(data) + kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  const std::string screen = f.Screen();
  EXPECT_NE(screen.find("\x1b[1mhello\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("X.BIN3\r\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\x1b]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\x1b[6n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\x1b[c"), std::string::npos) << screen;
}

TEST_F(YappTransferTest, UploadWindowShowsTheHeaderItSends) {
  dir.WriteFile("F.BIN", Letters(512));
  script.On(kSI, {kRR}).On(Header("F.BIN", 512), {kRF}).On(kEF, {kAF}).On(kET, {kAT});
  transfer.YappUpload(0, "F.BIN");
  const std::string screen = f.Screen();
  EXPECT_NE(screen.find("\x1b[9;26HF.BIN512\r\n"), std::string::npos) << screen;
  fileselect_test::ScreenGrid grid;
  grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
  EXPECT_EQ(grid.Text(15, 10, 15), "|  Bytes : 512 ");
  EXPECT_EQ(grid.Text(25, 14, 15), kUpLoadOk);
}

TEST_F(YappTransferTest, RefusedUploadStillEndsWithBellsPauseAndClear) {
  dir.WriteFile("F.BIN", "xyz");
  script.On(kSI, {WithBody(0x15, "busy")});
  const std::uint64_t start = f.Now();
  transfer.YappUpload(0, "F.BIN");
  EXPECT_EQ(transfer.LastResult(), kRemoteRefused);
  const std::string screen = f.Screen();
  EXPECT_NE(screen.find("\x07\x07\x07"), std::string::npos);
  EXPECT_GE(f.Now() - start, 4000u);  // 5 whole seconds of the clock
  EXPECT_TRUE(screen.ends_with("\x1b[2J\x1b[H"));
}

TEST_F(YappTransferTest, EveryRepeatedSIShowsAsSendInit) {
  dir.WriteFile("F.BIN", "xyz");
  transfer.YappUpload(0, "F.BIN");
  const std::string screen = f.Screen();
  std::size_t shown = 0;
  for (std::size_t at = 0; (at = screen.find("\x1b[11;26HSendInit  ", at)) != std::string::npos; ++at) ++shown;
  // The first SI, six repetitions, and the pass that gives up.
  EXPECT_EQ(shown, 8u);
}

TEST_F(YappTransferTest, TextIsShownWhereTheCursorStands) {
  f.peer.Feed(0, Text("Hello there") + kCN);
  transfer.YappDownload(0, "MINE.BIN");
  const std::string screen = f.Screen();
  EXPECT_NE(screen.find("\x1b[11;26HRcvWait   Hello there\r\n"), std::string::npos);
}

}  // namespace
}  // namespace yapp
