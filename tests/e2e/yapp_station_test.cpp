// YAPP transfers from the terminal's YAPP menu against the simulated remote
// station, both ways, compared byte for byte, and cancelled from each side.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

constexpr Millis kTransferTimeout{90000};

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n) + 1);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

bool FileIs(const std::string& path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return got == bytes;
}

class YappWithStation : public testing::Test {
 protected:
  // The terminal connected to the remote station, at the YAPP prompt.
  void StartConnected(const std::string& stationOptions = "--rate=0",
                      std::vector<std::string> args = {"1"}) {
    Connect(screen, StationLaunch(stationOptions, std::move(args)));
  }
  Launch StationLaunch(const std::string& stationOptions, std::vector<std::string> args) {
    dir.Write("VEXAL.CFG", EmptyConfiguration());
    const std::string comlines = "sim:" + stationOptions + ",--dir=" + station.Path();
    return VexalLaunch(dir, std::move(args), comlines);
  }
  static void Connect(ScreenSession& session, const Launch& launch) {
    ASSERT_TRUE(session.Start(launch));
    ASSERT_TRUE(session.WaitForText("cmd:"));
    session.Type("C REMOTE\r");
    ASSERT_TRUE(session.WaitForText("*** CONNECTED to REMOTE"));
  }
  // Every name in the terminal's directory, hidden ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void OpenYappMenu() { e2e::OpenYappMenu(screen); }
  // The window's result, then the screen cleared and the prompt again.
  void WaitForResult(std::string_view result) {
    ASSERT_TRUE(screen.WaitForText(result, At(14, 25), kTransferTimeout));
    if (result.find("OK") != std::string_view::npos) {
      // The size was known both ways: the progress rows show the whole file.
      EXPECT_TRUE(screen.Contains("   Done : [##############################] 100%", At(12, 16)))
          << screen.Report();
      EXPECT_TRUE(screen.Contains("   Rate : done in ", At(13, 16))) << screen.Report();
    }
    ASSERT_TRUE(screen.WaitForText("Please Wait", AtRow(1), Millis(15000)));
    ASSERT_TRUE(screen.WaitForText(kYappPrompt, AtRow(2), Millis(20000)));
  }
  // From the YAPP menu: data uploaded as up.bin, and the station's copy compared.
  void UploadWhole(const std::string& data) {
    dir.Write("up.bin", data);
    screen.Type("U up.bin\r");
    ASSERT_TRUE(screen.WaitForText("State :", AtRow(11)));
    WaitForResult("Up Load OK !");
    EXPECT_TRUE(screen.WaitUntil([&] { return FileIs(station.File("up.bin"), data); },
                                 "the station's copy equals the file"));
  }
  // From the terminal: GET at the station, the download, the copy compared.
  void DownloadWhole(const std::string& data) {
    station.Write("down.bin", data);
    StartDownload();
    WaitForResult("Down Load OK !");
    EXPECT_TRUE(FileIs(dir.File("got.bin"), data));
  }
  // GET down.bin at the station, then D got.bin in the YAPP menu.
  void StartDownload() {
    screen.Type("GET down.bin\r");
    ASSERT_TRUE(screen.WaitForText("Start your download now."));
    OpenYappMenu();
    screen.Type("D got.bin\r");
  }
  void Quit() {
    screen.Type("C\r");
    ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
    screen.Type("q\r");
    ASSERT_TRUE(screen.WaitForExit());
    EXPECT_EQ(screen.ExitCode(), 0);
  }

  TempDir dir;
  TempDir station;
  ScreenSession screen;
};

class YappSizes : public YappWithStation, public testing::WithParamInterface<std::size_t> {};

TEST_P(YappSizes, UploadArrivesWhole) {
  StartConnected();
  OpenYappMenu();
  UploadWhole(RandomBytes(GetParam()));
  Quit();
}

TEST_P(YappSizes, DownloadArrivesWhole) {
  StartConnected();
  DownloadWhole(RandomBytes(GetParam()));
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Bytes, YappSizes, testing::Values(0, 1, 255, 256, 257, 512, 100000));

TEST_F(YappWithStation, StationCancellingAnUploadEndsIt) {
  dir.Write("up.bin", RandomBytes(5000));
  StartConnected("--rate=0,--cancel-at=2");
  OpenYappMenu();
  screen.Type("U up.bin\r");
  WaitForResult("Yapp Cancel ...");
  EXPECT_FALSE(std::filesystem::exists(station.File("up.bin")));
  Quit();
}

TEST_F(YappWithStation, StationCancellingADownloadKeepsTheOlderFile) {
  station.Write("down.bin", RandomBytes(5000));
  dir.Write("got.bin", "an older file of that name");
  StartConnected("--rate=0,--cancel-at=2");
  screen.Type("GET down.bin\r");
  ASSERT_TRUE(screen.WaitForText("Start your download now."));
  OpenYappMenu();
  screen.Type("D got.bin\r");
  // One packet came: the rows say so while the result stands.
  ASSERT_TRUE(screen.WaitForText("Yapp Cancel ...", At(14, 25), kTransferTimeout));
  EXPECT_TRUE(screen.Contains("[#-----------------------------]   5%", At(12, 26))) << screen.Report();
  WaitForResult("Yapp Cancel ...");
  EXPECT_TRUE(FileIs(dir.File("got.bin"), "an older file of that name"));
  Quit();
}

TEST_F(YappWithStation, EscCancelsADownloadMidwayAndLeavesNoFile) {
  // A slow link, so that the transfer is still running when ESC comes.
  station.Write("down.bin", RandomBytes(100000));
  StartConnected("--rate=9600");
  screen.Type("GET down.bin\r");
  ASSERT_TRUE(screen.WaitForText("Start your download now."));
  OpenYappMenu();
  screen.Type("D got.bin\r");
  ASSERT_TRUE(screen.WaitForText("RcvData", At(11, 26), kTransferTimeout));
  ASSERT_TRUE(screen.WaitUntil([&] { return !screen.Contains("0", At(10, 26)); }, "bytes counted"));
  screen.Type(keys::kEsc);
  WaitForResult("Press ESC Key !!! Yapp Cancel ...");
  EXPECT_FALSE(std::filesystem::exists(dir.File("got.bin")));
  Quit();
}

TEST_F(YappWithStation, EscCancelsAnUploadAndASecondEscEndsTheWaitForTheAnswer) {
  // The station stops answering after the first data packet.
  dir.Write("up.bin", RandomBytes(100000));
  StartConnected("--rate=0,--stall-at=2");
  OpenYappMenu();
  screen.Type("U up.bin\r");
  ASSERT_TRUE(screen.WaitForText("SendEof", At(11, 26), kTransferTimeout));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("WaitAbtAck", At(11, 26)));
  screen.Type(keys::kEsc);
  WaitForResult("Press ESC Key !!! Yapp Cancel ...");
  EXPECT_FALSE(std::filesystem::exists(station.File("up.bin")));
  Quit();
}

// A TNC-2 ends its lines with CR alone: the terminal's dialogue with it and
// the transfers work the same.
class YappCrOnly : public YappWithStation, public testing::WithParamInterface<std::size_t> {};

TEST_P(YappCrOnly, BothWaysWithBareCrLineEnds) {
  const std::string data = RandomBytes(GetParam());
  StartConnected("--rate=0,--cr-only");
  OpenYappMenu();
  UploadWhole(data);
  screen.Type("T\r");
  DownloadWhole(data);
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Bytes, YappCrOnly, testing::Values(0, 257, 20000));

// A sender that sends its SI the moment the TNC is transparent, and never
// again: the SI comes while the terminal drains the TNC's answer to TRANS.
TEST_F(YappWithStation, DownloadFromASenderThatSendsItsSiOnce) {
  StartConnected("--rate=9600,--si-once");
  DownloadWhole(RandomBytes(3000));
  Quit();
}

TEST_F(YappWithStation, UploadRefusedWithNrSaysSo) {
  dir.Write("up.bin", RandomBytes(300));
  StartConnected("--rate=0,--answer-nr");
  OpenYappMenu();
  screen.Type("U up.bin\r");
  WaitForResult("Remote station refused the file");
  Quit();
}

// A peer that answers CN with silence: the window says that ESC ends the
// wait for its CA, and ESC does.
TEST_F(YappWithStation, ThePeerNeverSendsCaAndEscEndsTheWait) {
  dir.Write("up.bin", RandomBytes(100000));
  StartConnected("--rate=9600,--no-ca");
  OpenYappMenu();
  screen.Type("U up.bin\r");
  ASSERT_TRUE(screen.WaitForText("SendData", At(11, 26), kTransferTimeout));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("[ESC] ends it.", AtRow(16)));
  screen.Type(keys::kEsc);
  WaitForResult("Yapp Cancel ...");
  Quit();
}

// The terminal ended by a signal in the middle of a download: the older
// file as it was, nothing beside it.
TEST_F(YappWithStation, DownloadEndedBySignalKeepsTheOlderFile) {
  station.Write("down.bin", RandomBytes(5000));
  dir.Write("got.bin", "an older file of that name");
  StartConnected("--rate=0,--stall-at=2");
  StartDownload();
  ASSERT_TRUE(screen.WaitForText("RcvData", At(11, 26), kTransferTimeout));
  screen.Signal(SIGHUP);
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 128 + SIGHUP);
  EXPECT_TRUE(FileIs(dir.File("got.bin"), "an older file of that name"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"VEXAL.CFG", "got.bin"}));
}

// Under a file-size limit the write fails (the limit's signal is ignored):
// the download's own error, the older file as it was, nothing beside it, and
// the terminal goes on.
TEST_F(YappWithStation, DownloadPastTheFileSizeLimitIsAFileError) {
  station.Write("down.bin", RandomBytes(100000));
  dir.Write("got.bin", "an older file of that name");
  Launch launch = StationLaunch("--rate=0", {"1"});
  launch.args.insert(launch.args.begin(), {"--fsize=20000", launch.program});
  launch.program = "/usr/bin/prlimit";
  Connect(screen, launch);
  StartDownload();
  WaitForResult("File Error !!! Yapp Cancel ...");
  EXPECT_TRUE(FileIs(dir.File("got.bin"), "an older file of that name"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"VEXAL.CFG", "got.bin"}));
  Quit();
  EXPECT_TRUE(screen.TtyRestored());
}

// SIGKILL in the middle of a download, which no program can catch: a plain
// download's receiving file is left, and removed by the next download; a
// YAPP-C download's data is in its partial file, which the next try resumes.
TEST_F(YappWithStation, DownloadsKilledOutrightLeaveNothingAndAreResumed) {
  const std::string data = RandomBytes(5000);
  station.Write("down.bin", data);
  dir.Write("got.bin", "an older file of that name");
  const auto killMidway = [&](ScreenSession& session, std::vector<std::string> args, const std::string& options) {
    Connect(session, StationLaunch(options, std::move(args)));
    session.Type("GET down.bin\r");
    ASSERT_TRUE(session.WaitForText("Start your download now."));
    e2e::OpenYappMenu(session);
    session.Type("D got.bin\r");
    ASSERT_TRUE(session.WaitForText("RcvData", At(11, 26), kTransferTimeout));
    ASSERT_TRUE(session.WaitForText("512", At(10, 26), kTransferTimeout));
    session.Signal(SIGKILL);
    ASSERT_TRUE(session.WaitForExit());
  };
  const auto receiving = [&] {
    int n = 0;
    for (const std::string& name : Names()) n += name.starts_with(".yapp-") ? 1 : 0;
    return n;
  };
  {
    ScreenSession plain;
    killMidway(plain, {"1"}, "--rate=0,--stall-at=3");
  }
  EXPECT_EQ(receiving(), 1);
  {
    ScreenSession resumable;
    killMidway(resumable, {"--yappc", "1"}, "--rate=0,--yappc,--stall-at=3");
  }
  EXPECT_EQ(receiving(), 0) << "the next download removed what the killed one left";
  std::ifstream in(dir.File(".got.bin.part"), std::ios::binary);
  const std::string part{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(part.size(), 512u);
  EXPECT_TRUE(part == data.substr(0, part.size()));
  EXPECT_TRUE(FileIs(dir.File("got.bin"), "an older file of that name"));

  Connect(screen, StationLaunch("--rate=0,--yappc", {"--yappc", "1"}));
  StartDownload();
  ASSERT_TRUE(screen.WaitForText("Resumed from byte 512", At(15, 25), kTransferTimeout));
  WaitForResult("Down Load OK !");
  EXPECT_TRUE(FileIs(dir.File("got.bin"), data));
  EXPECT_EQ(Names(), (std::vector<std::string>{"VEXAL.CFG", "got.bin"}));
  Quit();
}

// ---- YAPP-C ----

TEST_F(YappWithStation, YappCBothWaysWithAStationThatSpeaksIt) {
  const std::string data = RandomBytes(20000);
  StartConnected("--rate=0,--yappc", {"--yappc", "1"});
  OpenYappMenu();
  UploadWhole(data);
  screen.Type("T\r");
  DownloadWhole(data);
  Quit();
}

TEST_F(YappWithStation, WrongChecksumCancelsAndKeepsTheOlderFile) {
  station.Write("down.bin", RandomBytes(5000));
  dir.Write("got.bin", "an older file of that name");
  StartConnected("--rate=0,--yappc,--bad-sum-at=2", {"--yappc", "1"});
  StartDownload();
  WaitForResult("Checksum Error !!! Yapp Cancel ...");
  EXPECT_TRUE(FileIs(dir.File("got.bin"), "an older file of that name"));
  Quit();
}

// The link breaks midway: what came waits beside the file, and the next
// download of the same name goes on from there to the whole file.
TEST_F(YappWithStation, BrokenDownloadIsResumedByTheNextOne) {
  const std::string data = RandomBytes(100000);
  station.Write("down.bin", data);
  StartConnected("--rate=0,--yappc,--break-at=40000", {"--yappc", "1"});
  StartDownload();
  ASSERT_TRUE(screen.WaitForText("Please Wait", AtRow(1), kTransferTimeout));
  ASSERT_TRUE(screen.WaitForText(kYappPrompt, AtRow(2), Millis(20000)));
  EXPECT_FALSE(std::filesystem::exists(dir.File("got.bin")));
  // Whole packets up to the break; the one cut by it is not kept.
  std::ifstream in(dir.File(".got.bin.part"), std::ios::binary);
  const std::string part{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(part.size(), 30000u);
  ASSERT_LE(part.size(), 40000u);
  EXPECT_TRUE(part == data.substr(0, part.size()));
  // Back to the terminal, the TNC's command mode, and the link again. The
  // terminal shows its earlier page again, so only text that comes after
  // what was typed counts.
  const auto typeAndWait = [&](const std::string& keys, const std::string& answer) {
    const std::size_t mark = screen.Raw().size();
    screen.Type(keys);
    return screen.WaitUntil([&] { return screen.Raw().find(answer, mark) != std::string::npos; }, answer);
  };
  ASSERT_TRUE(typeAndWait("T\r\x03", "cmd:"));
  ASSERT_TRUE(typeAndWait("C REMOTE\r", "Type HELP for the commands."));
  ASSERT_TRUE(typeAndWait("GET down.bin\r", "Start your download now."));
  OpenYappMenu();
  screen.Type("D got.bin\r");
  ASSERT_TRUE(screen.WaitForText("Resumed from byte " + std::to_string(part.size()), At(15, 25),
                                 kTransferTimeout));
  WaitForResult("Down Load OK !");
  EXPECT_TRUE(FileIs(dir.File("got.bin"), data));
  EXPECT_FALSE(std::filesystem::exists(dir.File(".got.bin.part")));
  Quit();
}

}  // namespace
}  // namespace e2e
