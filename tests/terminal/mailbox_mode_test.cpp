#include "terminal/mailbox_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/program_fakes.h"
#include "terminal/startup.h"
#include "terminal/tnc_control.h"
#include "yapp/yapp_packets.h"
#include "yapp/yapp_script.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using tests::ProgramFakes;
using tests::TempCwd;

using yapp_test::Header;
using yapp_test::kAF;
using yapp_test::kAT;
using yapp_test::kEF;
using yapp_test::kET;
using yapp_test::kRF;
using yapp_test::kRR;
using yapp_test::kSI;
constexpr auto B = yapp_test::Bytes;

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The whole program in mailbox mode on fakes, with a TNC that answers its
// command-mode calls.
class MailboxTest : public ::testing::Test {
 protected:
  MailboxTest() {
    dir.WriteFile("VEXAL.CFG", "# defaults\r\n");
    for (std::string_view after : {kCommandModeCall, kTransparentOnFirst, kTransparentEscape,
                                   std::string_view("CP OFF\r")}) {
      f.peer.Reply(0, after, kTncPrompt);
    }
  }

  int Run(std::vector<std::string_view> args) {
    const int code = RunVexal(args, f.platform);
    screen = f.Screen();
    return code;
  }
  std::string Sent() const { return f.peer.Sent(0); }
  std::uint64_t SentAt(std::string_view bytes) const {
    const std::size_t at = Sent().find(bytes);
    std::size_t writes = 0;
    for (const auto& e : f.peer.Events()) {
      if (e.kind == int14::PeerEventKind::kWrite && e.port == 0 && writes++ == at) return e.atMs;
    }
    return 0;
  }

  ProgramFakes f;
  TempCwd dir;
  yapp_test::Script script{f.peer};
  std::string screen;
};

TEST_F(MailboxTest, UploadTellsTheRemoteUserAndWaitsBeforeTheFirstSI) {
  dir.WriteFile("REPORT.TXT", "report");
  const std::string header = Header("REPORT.TXT", 6);
  script.On(kSI, {kRR}).On(header, {kRF}).On(kEF, {kAF}).On(kET, {kAT});
  EXPECT_EQ(Run({"-MBX", "1", "U", "REPORT.TXT"}), 0);
  EXPECT_TRUE(Has(screen, kBanner));
  EXPECT_TRUE(Has(screen, "MBXYAPP UpLoad Start.\r\n"));
  const std::string text = std::string(kMailboxPleaseStart) + "\r";
  const std::string yapp = kSI + header + B({2, 6}) + "report" + kEF + kET;
  ASSERT_TRUE(Has(Sent(), "TRANS\r" + text + yapp));
  EXPECT_GE(SentAt(yapp) - SentAt(text), 1000u);
  EXPECT_TRUE(Sent().ends_with("\x03" "CONV\r"));
  EXPECT_TRUE(screen.ends_with("\x1b[2J\x1b[H"));
}

TEST_F(MailboxTest, QuietVariantSendsOnlyThePackets) {
  dir.WriteFile("REPORT.TXT", "report");
  script.On(kSI, {kRR}).On(Header("REPORT.TXT", 6), {kRF}).On(kEF, {kAF}).On(kET, {kAT});
  // The option is recognised in small letters too.
  EXPECT_EQ(Run({"-mbxl", "1", "u", "REPORT.TXT"}), 0);
  EXPECT_FALSE(Has(Sent(), kMailboxPleaseStart));
  EXPECT_TRUE(Has(Sent(), "TRANS\r" + kSI));
  EXPECT_GE(SentAt(kSI) - SentAt("TRANS\r"), 2000u);
}

TEST_F(MailboxTest, FileThatCannotBeUsedEndsWithCodeTwo) {
  fs::create_directory(dir.Path() / "in");
  struct Case {
    std::vector<std::string_view> args;
    std::string_view message;
    bool toRemote;
  };
  const Case cases[] = {
      {{"-MBX", "1", "U", "MISSING.BIN"}, kMailboxFileNotFound, true},
      {{"-MBXL", "1", "U", "MISSING.BIN"}, kMailboxFileNotFound, false},
      {{"-MBX", "1", "D", "nodir/x.bin"}, kMailboxFileOpenError, true},
      {{"-MBX", "1", "D", "in"}, kMailboxFileOpenError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[3]));
    f.peer.ClearSent(0);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_TRUE(Has(screen, std::string(c.message) + "\r\n"));
    // Told in converse mode, after the TNC has left transparent mode.
    const std::string end = std::string("\x03" "CONV\r") + (c.toRemote ? std::string(c.message) + "\r" : "");
    EXPECT_TRUE(Sent().ends_with(end));
    EXPECT_FALSE(Has(Sent(), kSI));
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "nodir"));
}

TEST_F(MailboxTest, DownloadKeepsTheNameAsWrittenAndTheOldFileWhenItFails) {
  script.On("TRANS\r", {kSI + Header("X", 4) + B({2, 4}) + "data" + kEF + kET}, 3000);
  // Blanks before the name are not part of it.
  EXPECT_EQ(Run({"-MBX", "1", "D", "  Report.Bin"}), 0);
  EXPECT_TRUE(Has(screen, "MBXYAPP DownLoad Start.\r\n"));
  EXPECT_EQ(dir.ReadFile("Report.Bin"), "data");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  EXPECT_NE(std::find(names.begin(), names.end(), "Report.Bin"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "REPORT.BIN"), names.end());

  f.peer.ClearSent(0);
  yapp_test::Script cancelling(f.peer);
  cancelling.On("TRANS\r", {kSI + Header("X", 400) + B({2, 0}) + std::string(256, 'x') + B({0x18, 0})}, 3000);
  EXPECT_EQ(Run({"-MBX", "1", "D", "Report.Bin"}), 0);
  EXPECT_EQ(dir.ReadFile("Report.Bin"), "data");
  // Beside the configuration file, nothing new.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST_F(MailboxTest, OtherDirectionOnlySwitchesTheTncAndBack) {
  EXPECT_EQ(Run({"-MBX", "1", "X", "F.BIN"}), 0);
  EXPECT_TRUE(Has(Sent(), "TRANS\r"));
  EXPECT_TRUE(Sent().ends_with("\x03" "CONV\r"));
  EXPECT_FALSE(Has(Sent(), kMailboxPleaseStart));
  EXPECT_TRUE(screen.ends_with("\x1b[2J\x1b[H"));
}

TEST_F(MailboxTest, PortWithoutServiceEndsWithCodeOne) {
  EXPECT_EQ(Run({"-MBX", "2", "U", "F.BIN"}), 1);
  EXPECT_TRUE(Has(screen, "Not Open Comport ...\r\n"));
  EXPECT_EQ(f.peer.Sent(1), "");
  EXPECT_EQ(Sent(), "");
}

TEST_F(MailboxTest, WrongOrMissingParametersAreRefusedBeforeAnythingIsSent) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"-MBX"},
      {"-MBX", "1", "U"},
      {"1", "-MBX", "U", "F.BIN"},
      {"-MBX", "one", "U", "F.BIN"},
      {"-MBX", "0", "U", "F.BIN"},
      {"-MBX", "257", "U", "F.BIN"},
      {"-MBX", "1x", "U", "F.BIN"},
      {"-MBX", "1", "U", ""},
  };
  for (const auto& args : cases) {
    f.device.ClearOutput();
    EXPECT_EQ(Run(args), kMailboxBadParameters) << args.size();
    EXPECT_TRUE(Has(screen, std::string(kMailboxUsage) + "\r\n"));
  }
  EXPECT_EQ(f.peer.CallCount(int14::kFnWrite), 0u);
  EXPECT_EQ(f.peer.CallCount(int14::kFnProbe), 0u);
}

}  // namespace
}  // namespace terminal
