// Transfers with the checksum extension on: sums both ways, resume of a
// broken download, file times, and peers that know only the plain protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "platform/dos/files.h"
#include "platform/dos/temp_dir.h"
#include "yapp/yapp_c.h"
#include "yapp/yapp_fakes.h"
#include "yapp/yapp_packets.h"
#include "yapp/yapp_script.h"
#include "yapp/yapp_transfer.h"

namespace yapp {
namespace {

using namespace std::string_literals;
using yapp_test::Bytes;
using yapp_test::DataPackets;
using yapp_test::DataPacketsWithSums;
using yapp_test::Header;
using yapp_test::kMarchHex;
using yapp_test::kAF;
using yapp_test::kAT;
using yapp_test::kCA;
using yapp_test::kCN;
using yapp_test::kEF;
using yapp_test::kET;
using yapp_test::kRF;
using yapp_test::kRR;
using yapp_test::kRT;
using yapp_test::kSI;
using yapp_test::MarchAfternoon;
using yapp_test::Resume;
using yapp_test::TimedHeader;
using yapp_test::WithBody;

using Names = std::vector<std::string>;

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n) + 3);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class YappCTransferTest : public ::testing::Test {
 protected:
  YappCTransferTest() {
    std::filesystem::current_path(dir.Path());
    transfer.SetYappC(true);
  }

  std::string Sent() { return f.peer.Sent(0); }
  Names Files() {
    Names names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Whatever a failed transfer left unread belongs to no one now.
  void DrainLine() {
    while (f.peer.Receivable(0) > 0) f.serial.SerialRead(0);
  }
  std::string NoteRow() {
    const std::string screen = f.Screen();
    fileselect_test::ScreenGrid grid;
    grid.Feed(screen.substr(0, screen.rfind("\x1b[2J")));
    return grid.Text(kResultColumn, kNoteRow, 40);
  }
  // A download of data from a sender with sums (header, RT, data, EF, ET).
  void ReceiveWithSums(const std::string& header, const std::string& data) {
    f.peer.Feed(0, kSI + header);
    yapp_test::Script s(f.peer);
    s.On(kRT, {DataPacketsWithSums(data) + kEF}).On(kAF, {kET});
    transfer.YappDownload(0, "MINE.BIN");
  }
  void SetMarchTime(const std::string& name) {
    ASSERT_TRUE(dos::SetModifiedTime(dir / name, MarchAfternoon()));
  }

  dos_test::TempDir dir;
  yapp_test::YappFakes f;
  YappTransfer transfer{f.serial, f.waits, f.console, f.exits, [this] { f.Idle(); }};
};

// ---- Upload ----

TEST_F(YappCTransferTest, UploadTakesTheReceiversAnswerToTheHeader) {
  const std::string data = RandomBytes(700);
  dir.WriteFile("F.BIN", data);
  SetMarchTime("F.BIN");
  const std::string header = TimedHeader("F.BIN", 700);
  const struct {
    const char* what;
    std::string answer;
    std::string data;
    std::string_view result;
    long count;
  } cases[] = {
      {"RF: plain data", kRF, DataPackets(data) + kEF + kET, kUpLoadOk, 700},
      {"RT: data with sums", kRT, DataPacketsWithSums(data) + kEF + kET, kUpLoadOk, 700},
      {"RE with sums", Resume(300), DataPacketsWithSums(data.substr(300)) + kEF + kET, kUpLoadOk, 700},
      {"RE without sums", Resume(512, false), DataPackets(data.substr(512)) + kEF + kET, kUpLoadOk, 700},
      {"RE at the end", Resume(700), kEF + kET, kUpLoadOk, 700},
      {"RE from 0", Resume(0), DataPacketsWithSums(data) + kEF + kET, kUpLoadOk, 700},
      {"RE past the end", Resume(701), kCN, kResumeError, 0},
      {"RE without a size", WithBody(0x15, "R\0"s), kCN, kResumeError, 0},
      {"RE with a negative size", WithBody(0x15, "R\0-1\0"s), kCN, kResumeError, 0},
      {"RE with a huge size", WithBody(0x15, "R\0" "99999999999999999999\0"s), kCN, kResumeError, 0},
      {"RE with letters", WithBody(0x15, "R\0abc\0"s), kCN, kResumeError, 0},
      {"NR that is no RE", WithBody(0x15, "busy"), "", kRemoteRefused, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    yapp_test::Script s(f.peer);
    s.On(kSI, {kRR}).On(header, {c.answer}).On(kEF, {kAF}).On(kET, {kAT}).On(kCN, {kCA});
    transfer.YappUpload(0, "F.BIN");
    EXPECT_EQ(Sent(), kSI + header + c.data);
    EXPECT_EQ(transfer.LastResult(), c.result);
    if (c.count > 0) {
      EXPECT_EQ(transfer.ByteCount, c.count);
    }
  }
}

TEST_F(YappCTransferTest, ResumedUploadSaysFromWhichByte) {
  dir.WriteFile("F.BIN", RandomBytes(1000));
  SetMarchTime("F.BIN");
  yapp_test::Script s(f.peer);
  s.On(kSI, {kRR}).On(TimedHeader("F.BIN", 1000), {Resume(768)}).On(kEF, {kAF}).On(kET, {kAT});
  transfer.YappUpload(0, "F.BIN");
  EXPECT_EQ(transfer.LastResult(), kUpLoadOk);
  EXPECT_EQ(NoteRow().substr(0, 22), "Resumed from byte 768 ");
  // The progress rows start again at the resume point.
  EXPECT_NE(f.Screen().find("[#######################-------]  76%"), std::string::npos);
}

// Without the switch the plain protocol holds: RT is no answer it knows,
// and RE is an NR.
TEST_F(YappCTransferTest, WithoutTheSwitchRtAndReAreThePlainProtocolsPackets) {
  transfer.SetYappC(false);
  dir.WriteFile("F.BIN", "xyz");
  const std::string header = Header("F.BIN", 3);
  const struct {
    std::string answer;
    std::string sent;
    std::string_view result;
  } cases[] = {
      {kRT, kSI + header + kCN, kPressEscCancel},
      {Resume(1), kSI + header, kRemoteRefused},
  };
  for (const auto& c : cases) {
    f.peer.ClearSent(0);
    yapp_test::Script s(f.peer);
    s.On(kSI, {kRR}).On(header, {c.answer}).On(kCN, {kCA});
    transfer.YappUpload(0, "F.BIN");
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
  }
}

// Without the switch a download is the plain one: RF, no sums, and a date
// in the header is shown, not used.
TEST_F(YappCTransferTest, WithoutTheSwitchADownloadIsPlain) {
  transfer.SetYappC(false);
  dir.WriteFile(".MINE.BIN.part", "abc");
  const std::string data = RandomBytes(300);
  f.peer.Feed(0, kSI + TimedHeader("X", 300) + DataPackets(data) + kEF + kET);
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(Sent(), kRR + kRF + kAF + kAT);
  EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
  EXPECT_NE(dos::ModifiedTime(dir / "MINE.BIN"), MarchAfternoon());
  EXPECT_EQ(dir.ReadFile(".MINE.BIN.part"), "abc");
}

TEST_F(YappCTransferTest, RtWhereNoHeaderWasSentCancels) {
  dir.WriteFile("F.BIN", "xyz");
  yapp_test::Script s(f.peer);
  s.On(kSI, {kRT}).On(kCN, {kCA});
  transfer.YappUpload(0, "F.BIN");
  EXPECT_EQ(Sent(), kSI + kCN);
  EXPECT_EQ(transfer.LastResult(), kPressEscCancel);
}

// ---- Download ----

TEST_F(YappCTransferTest, DownloadAnswersRtChecksTheSumsAndTakesTheHeadersTime) {
  for (std::size_t size : {0u, 1u, 256u, 257u, 100000u}) {
    SCOPED_TRACE(size);
    f.peer.ClearSent(0);
    const std::string data = RandomBytes(size);
    dir.WriteFile("MINE.BIN", "old content");
    f.peer.Feed(0, kSI + TimedHeader("X", size));
    yapp_test::Script s(f.peer);
    s.On(kRT, {DataPacketsWithSums(data) + kEF}).On(kAF, {kET});
    transfer.YappDownload(0, "MINE.BIN");
    EXPECT_EQ(Sent(), kRR + kRT + kAF + kAT);
    EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
    EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
    EXPECT_EQ(dos::ModifiedTime(dir / "MINE.BIN"), MarchAfternoon());
    EXPECT_EQ(Files(), Names{"MINE.BIN"});
  }
}

// Every way a download with the extension goes wrong: the old file stays,
// and what good data came waits in the partial file for a resume.
TEST_F(YappCTransferTest, DownloadFailuresKeepTheOldFile) {
  const std::string data = RandomBytes(1000);
  const std::string packets = DataPacketsWithSums(data);
  const std::size_t packet = 2 + 256 + 1;
  std::string wrongSecond = packets;
  wrongSecond[packet + 2 + 256] = static_cast<char>(wrongSecond[packet + 2 + 256] + 1);
  const struct {
    const char* what;
    std::string header;
    std::string afterRt;
    std::string sent;
    std::string_view result;
    std::size_t partial;  // bytes kept for a resume
  } cases[] = {
      {"wrong sum in the second packet", TimedHeader("X", 1000), wrongSecond, kRR + kRT + kCN, kChecksumError, 256},
      {"sum missing at the end", TimedHeader("X", 1000), packets.substr(0, packets.size() - 1), kRR + kRT + kCN,
       kYappTimeout, 768},
      {"their cancel", TimedHeader("X", 1000), packets.substr(0, packet) + kCN, kRR + kRT + kCA, kYappCancel, 256},
      {"date not hex", TimedHeader("X", 1000, "2024-03!"), "", kRR + kCN, kHeaderDateError, 0},
      {"date of no day", TimedHeader("X", 1000, "585F6DAF"), "", kRR + kCN, kHeaderDateError, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.peer.ClearSent(0);
    dir.WriteFile("MINE.BIN", "old content");
    f.peer.Feed(0, kSI + c.header);
    yapp_test::Script s(f.peer);
    s.On(kRT, {c.afterRt}).On(kCN, {kCA});
    transfer.YappDownload(0, "MINE.BIN");
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(transfer.LastResult(), c.result);
    EXPECT_EQ(dir.ReadFile("MINE.BIN"), "old content");
    if (c.partial > 0) {
      EXPECT_EQ(Files(), (Names{".MINE.BIN.part", "MINE.BIN"}));
      EXPECT_TRUE(dir.ReadFile(".MINE.BIN.part") == data.substr(0, c.partial));
    } else {
      EXPECT_EQ(Files(), Names{"MINE.BIN"});
    }
    std::filesystem::remove(dir / ".MINE.BIN.part");
    DrainLine();
  }
}

// A download broken anywhere goes on from what the partial file holds, and
// the file it makes is the sender's to the byte.
TEST_F(YappCTransferTest, BrokenDownloadResumedGivesTheWholeFile) {
  for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 100000u}) {
    const std::string data = RandomBytes(size);
    const std::string packets = DataPacketsWithSums(data);
    for (double where : {0.0, 0.3, 0.5, 0.99, 1.0}) {
      const std::size_t cut = static_cast<std::size_t>(static_cast<double>(packets.size()) * where);
      SCOPED_TRACE(std::to_string(size) + " bytes, broken at stream byte " + std::to_string(cut));
      dir.WriteFile("MINE.BIN", "old content");
      // The first try: the stream stops at cut (at 1.0 all the data came,
      // but no EF), then their cancel.
      f.peer.ClearSent(0);
      f.peer.Feed(0, kSI + TimedHeader("X", size));
      {
        yapp_test::Script s(f.peer);
        s.On(kRT, {packets.substr(0, cut) + kCN});
        transfer.YappDownload(0, "MINE.BIN");
      }
      ASSERT_EQ(dir.ReadFile("MINE.BIN"), "old content");
      const std::string part = dir.ReadFile(".MINE.BIN.part");
      ASSERT_TRUE(part == data.substr(0, part.size()));
      DrainLine();
      // The second: RE with what the partial holds, and the rest.
      f.peer.ClearSent(0);
      f.peer.Feed(0, kSI + TimedHeader("X", size));
      const std::string rest = DataPacketsWithSums(data.substr(part.size())) + kEF;
      {
        yapp_test::Script s(f.peer);
        s.On(part.empty() ? kRT : Resume(part.size()), {rest}).On(kAF, {kET});
        transfer.YappDownload(0, "MINE.BIN");
      }
      EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
      EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
      EXPECT_EQ(Files(), Names{"MINE.BIN"});
      if (!part.empty()) {
        EXPECT_EQ(NoteRow(), "Resumed from byte " + std::to_string(part.size()) +
                                 std::string(22 - std::to_string(part.size()).size(), ' '));
      }
      DrainLine();
    }
  }
}

// What came is in the partial file while the download runs, so a program
// killed outright (no exit hooks) still leaves it for a resume; no other
// file is made beside it.
TEST_F(YappCTransferTest, DownloadIsInThePartialFileFromItsFirstPacket) {
  const std::string data = RandomBytes(700);
  const std::string packets = DataPacketsWithSums(data);
  const std::size_t packet = 2 + 256 + 1;
  dir.WriteFile("MINE.BIN", "old content");
  Names seen;
  std::string partial;
  YappTransfer watched{f.serial, f.waits, f.console, f.exits, [&] {
                         if (f.peer.Receivable(0) == 0 && seen.empty()) {
                           seen = Files();
                           partial = dir.ReadFile(".MINE.BIN.part");
                         }
                         f.Idle();
                       }};
  watched.SetYappC(true);
  f.peer.Feed(0, kSI + TimedHeader("X", data.size()));
  yapp_test::Script s(f.peer);
  s.On(kRT, {packets.substr(0, 2 * packet)}).On(kCN, {kCA});
  watched.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(seen, (Names{".MINE.BIN.part", "MINE.BIN"}));
  EXPECT_TRUE(partial == data.substr(0, 512)) << partial.size();
  EXPECT_EQ(dir.ReadFile("MINE.BIN"), "old content");
}

// Another terminal receiving the same name into the same directory holds the
// partial: this download refuses at once instead of writing into it.
TEST_F(YappCTransferTest, PartialInUseByAnotherDownloadIsLeftAlone) {
  dir.WriteFile(".MINE.BIN.part", "theirs");
  const int theirs = ::open((dir / ".MINE.BIN.part").c_str(), O_RDWR);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(::flock(theirs, LOCK_EX), 0);
  f.peer.Feed(0, kSI + TimedHeader("X", 300));
  transfer.YappDownload(0, "MINE.BIN");
  ::close(theirs);
  EXPECT_EQ(transfer.LastResult(), kFileError);
  EXPECT_EQ(dir.ReadFile(".MINE.BIN.part"), "theirs");
  EXPECT_EQ(Files(), Names{".MINE.BIN.part"});
  DrainLine();
}

// A header without a size asks for no resume: an empty file is empty, what
// an earlier try left of some file notwithstanding.
TEST_F(YappCTransferTest, PartialIsNotTakenWhereNoResumeWasAsked) {
  for (std::size_t size : {0u, 300u}) {
    SCOPED_TRACE(size);
    dir.WriteFile(".MINE.BIN.part", "left by an earlier try");
    const std::string data = RandomBytes(size);
    ReceiveWithSums(WithBody(0x01, "X\0"s), data);
    EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
    EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
    EXPECT_EQ(Files(), Names{"MINE.BIN"});
    f.peer.ClearSent(0);
  }
}

TEST_F(YappCTransferTest, PartialLargerThanTheNewFileIsDiscarded) {
  dir.WriteFile(".MINE.BIN.part", RandomBytes(500));
  const std::string data = RandomBytes(300);
  ReceiveWithSums(TimedHeader("X", 300), data);
  EXPECT_EQ(Sent(), kRR + kRT + kAF + kAT);
  EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
  EXPECT_EQ(Files(), Names{"MINE.BIN"});
}

// A partial that is a link is never written through.
TEST_F(YappCTransferTest, PartialThatIsALinkIsNotUsed) {
  dir.WriteFile("elsewhere", "abc");
  std::filesystem::create_symlink(dir / "elsewhere", dir / ".MINE.BIN.part");
  const std::string data = RandomBytes(300);
  ReceiveWithSums(TimedHeader("X", 300), data);
  EXPECT_EQ(Sent(), kRR + kRT + kAF + kAT);
  EXPECT_EQ(dir.ReadFile("elsewhere"), "abc");
  EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);
}

// A sender of the plain protocol: a header without a time is taken, and
// a sender that knows no RT cancels cleanly, the old file kept.
TEST_F(YappCTransferTest, PlainSenderAgainstTheSwitch) {
  const std::string data = RandomBytes(300);
  ReceiveWithSums(Header("X", 300), data);
  EXPECT_EQ(transfer.LastResult(), kDownLoadOk);
  EXPECT_TRUE(dir.ReadFile("MINE.BIN") == data);

  f.peer.ClearSent(0);
  dir.WriteFile("MINE.BIN", "old content");
  f.peer.Feed(0, kSI + Header("X", 300));
  yapp_test::Script plain(f.peer);
  plain.On(kRT, {kCN});
  transfer.YappDownload(0, "MINE.BIN");
  EXPECT_EQ(Sent(), kRR + kRT + kCA);
  EXPECT_EQ(transfer.LastResult(), kYappCancel);
  EXPECT_EQ(dir.ReadFile("MINE.BIN"), "old content");
  EXPECT_EQ(Files(), Names{"MINE.BIN"});
}

}  // namespace
}  // namespace yapp
