#include "terminal/yapp_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fileselect/file_select.h"
#include "platform/dos/drives.h"
#include "terminal/file_menu.h"
#include "terminal/menu_test_support.h"
#include "terminal/program_fakes.h"
#include "terminal/text_upload.h"
#include "terminal/tnc_control.h"
#include "yapp/yapp_packets.h"
#include "yapp/yapp_script.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using tests::ProgramFakes;
using tests::TempCwd;
using tests::Count;

using yapp_test::Header;
using yapp_test::kAF;
using yapp_test::kAT;
using yapp_test::kEF;
using yapp_test::kET;
using yapp_test::kRF;
using yapp_test::kRR;
using yapp_test::kSI;
constexpr auto B = yapp_test::Bytes;
constexpr auto Data = yapp_test::DataPackets;

class YappMenuTest : public tests::MenuTest {
 protected:
  explicit YappMenuTest(bool tncAnswers = true) : MenuTest(kYappPrompt, tncAnswers) {}
  void RunMenu() override { menu.Run(); }

  // What the remote station sends once the TNC is transparent.
  void RemoteSends(const std::string& bytes) { script.On("TRANS\r", {bytes}, 3000); }

  yapp_test::Script script{fakes.peer};
  yapp::YappTransfer transfer{serial, waits, fakes.console, fakes.exits,
                              [this] { fakes.peer.WaitInput(-1, 500); }};
  YappMenu menu{fakes.console, selector, drives, tnc, transfer, settings, activePort, stay};
};

TEST_F(YappMenuTest, PromptFreeSpaceAndTheWaysOut) {
  ExpectWaysOut();
  EXPECT_NE(fakes.Screen().find("[U FileName]    => Binary File Up Load."), std::string::npos);
  EXPECT_EQ(Sent(), "");
}

TEST_F(YappMenuTest, UploadOfATypedNameRunsInTransparentModeAndSendsTheNameAsTyped) {
  tmp.WriteFile("report.bin", "twelve bytes");
  const std::string header = Header("report.bin", 12);
  script.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT});
  const std::string screen = Menu("U report.bin\r");
  const std::string sent = Sent();
  const std::string yapp = kSI + header + Data("twelve bytes") + kEF + kET;
  const std::size_t at = sent.find(yapp);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(sent.find("TRANS\r"), at);
  EXPECT_GT(sent.find("\x03\x03\x03"), at);
  EXPECT_TRUE(sent.ends_with("\x03" "CONV\r"));
  EXPECT_EQ(transfer.LastResult(), yapp::kUpLoadOk);
  EXPECT_NE(screen.find("File Name : report.bin\r\n"), std::string::npos);
  // After the window: the wait line, the bell, and the prompt again.
  EXPECT_NE(screen.find("Please Wait ...\r\n"), std::string::npos);
  EXPECT_NE(screen.find(std::string("\x07") + std::string(kYappPrompt)), std::string::npos);
  EXPECT_TRUE(stay);
}

TEST_F(YappMenuTest, UploadWithoutANamePicksInTheBinaryDirectoryAndSendsTheFilesOwnName) {
  fs::create_directory(tmp.Path() / "bin");
  tmp.WriteFile("bin/picked.bin", "abc");
  tmp.WriteFile("elsewhere.bin", "not this");
  settings.BinDir.Assign(Dir("bin") + "/");
  atSelector = [&] { return Pick("picked.bin"); };
  // The selector gives the full path, drive included; the header carries
  // the name alone.
  const std::string full = "C:" + Dir("bin/picked.bin");
  const std::string header = Header("picked.bin", 3);
  script.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT});
  const std::string screen = Menu("U\r");
  EXPECT_NE(Sent().find(header + Data("abc") + kEF), std::string::npos);
  EXPECT_NE(screen.find("File Name : " + full + "\r\n"), std::string::npos);
}

TEST_F(YappMenuTest, CancelledSelectionTouchesNothing) {
  atSelector = [] { return std::string("\x1b"); };
  const std::string screen = Menu("U no-such-file.bin\r");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Count(screen, kFileNotFound), 0);
  EXPECT_EQ(Count(screen, kYappPrompt), 2);
}

TEST_F(YappMenuTest, DownloadGoesToTheBinaryDirectoryOrTheTypedPath) {
  fs::create_directory(tmp.Path() / "bin");
  fs::create_directory(tmp.Path() / "other");
  settings.BinDir.Assign(Dir("bin") + "/");
  const std::string data = "received bytes\x00\xff";
  struct Case {
    std::string typed, file;
  };
  const Case cases[] = {
      {"in.bin", "bin/in.bin"},
      {Dir("other/in.bin"), "other/in.bin"},
  };
  for (const Case& c : cases) {
    fakes.peer.ClearSent(0);
    yapp_test::Script s(fakes.peer);
    s.On("TRANS\r", {kSI + Header("THEIRS", data.size()) + Data(data) + kEF + kET}, 3000);
    const std::string screen = Menu("D " + c.typed + "\r");
    EXPECT_EQ(tmp.ReadFile(c.file), data) << c.typed;
    EXPECT_NE(screen.find("FileName : " + Dir(c.file) + "\r\n"), std::string::npos);
    EXPECT_NE(screen.find("Please Wait ....\r\n\x07"), std::string::npos);
    const std::string sent = Sent();
    EXPECT_LT(sent.find("TRANS\r"), sent.find(kRR + kRF + kAF + kAT));
    EXPECT_TRUE(sent.ends_with("\x03" "CONV\r"));
  }
  EXPECT_FALSE(fs::exists(tmp.Path() / "THEIRS"));
}

TEST_F(YappMenuTest, FailedDownloadKeepsTheOldFileAsItWas) {
  tmp.WriteFile("old.bin", "the old content");
  RemoteSends(kSI + Header("X", 300) + Data(std::string(256, 'x')) + B({0x18, 0}));
  Menu("D old.bin\r");
  EXPECT_EQ(transfer.LastResult(), yapp::kYappCancel);
  EXPECT_EQ(tmp.ReadFile("old.bin"), "the old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1);
}

TEST_F(YappMenuTest, DownloadNameThatCannotBeCreatedLeavesTheTncAlone) {
  const std::string missing = "directory " + fs::current_path().string() + "/missing does not exist";
  for (std::string typed : {"D missing/x.bin\r", "D \r"}) {
    fakes.device.ClearOutput();
    const std::string screen = Menu(typed + "C\r");
    EXPECT_EQ(Count(screen, kFileOpenError), 1) << typed;
    // Why, on the next row.
    const std::string why = typed == "D \r" ? "no file name" : missing;
    EXPECT_EQ(Count(screen, std::string(kFileOpenError) + "\r\n" + why + "\r\n"), 1) << screen;
    EXPECT_EQ(Count(screen, kYappPrompt), 2);
  }
  EXPECT_EQ(Sent(), "");
}

class SilentTncYappMenuTest : public YappMenuTest {
 protected:
  SilentTncYappMenuTest() : YappMenuTest(false) {}
};

// Without the TNC's prompt nothing is sent past the command-mode call: no SI
// into a TNC that may pass it to a remote station as text.
TEST_F(SilentTncYappMenuTest, ATncWithoutItsPromptStartsNoTransfer) {
  tmp.WriteFile("f.bin", "data");
  const std::string screen = Menu("U f.bin\rD x.bin\rC\r");
  EXPECT_EQ(Count(screen, kTransferNotStarted), 2);
  EXPECT_EQ(Count(screen, kYappPrompt), 3);
  EXPECT_EQ(Sent(), "\x03\r\x03\r");
  EXPECT_FALSE(fs::exists(tmp.Path() / "x.bin"));
  EXPECT_EQ(transfer.LastResult(), "");
}

}  // namespace
}  // namespace terminal
