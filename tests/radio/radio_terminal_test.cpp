// The built terminal on the air: its built-in TNC on instance A of the radio
// bench (our AX.25 link on A's KISS port, or direwolf's own link through
// A's AGW port), the simulator's station on instance B's AGW port, at 9600
// bit/s. A connect and a chat, YAPP files both ways compared byte for byte,
// and a call nobody answers.
//
// Each test starts a bench of its own (ctest runs each in a process of its
// own), so they run side by side.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"
#include "radio_bench.h"

namespace e2e {
namespace {

// Generous: a loaded machine slows the modems, not the air.
constexpr Millis kAirTimeout{45000};
constexpr Millis kTransferTimeout{90000};

std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n) + 7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileIs(const std::string& path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  return in && FileText(path) == bytes;
}

// How a copy differs from the original, for a failure report.
std::string Difference(const std::string& path, const std::string& bytes) {
  const std::string got = FileText(path);
  std::size_t at = 0;
  while (at < got.size() && at < bytes.size() && got[at] == bytes[at]) ++at;
  return path + ": " + std::to_string(got.size()) + " bytes of " + std::to_string(bytes.size()) +
         ", first difference at " + std::to_string(at);
}

enum class Side { kKissTcp, kAgw };

class TerminalOnTheAir : public testing::Test {
 protected:
  static void SetUpTestSuite() { SetUpBench(0); }
  static void SetUpBench(int lossPercent) {
    station_ = new TempDir;
    bench_ = radio::StartBench(9600, station_->Path(), lossPercent);
  }
  static void TearDownTestSuite() {
    radio::StopBench(bench_);
    delete station_;
    station_ = nullptr;
  }
  void SetUp() override {
    if (!bench_.up) GTEST_SKIP() << "radio bench unavailable: " << bench_.why;
  }

  // The terminal on instance A, its TNC keyed as the bench's modems are. A
  // call registered on A's AGW port is answered by A's own stack, so each
  // side has a call of its own.
  void StartTerminal(Side side) {
    const bool kiss = side == Side::kKissTcp;
    dir.Write("VEXAL.CFG", DosText({"StartParamSet:ON", kiss ? "MYCALL N0KIS" : "MYCALL N0AGW",
                                    "HBAUD 9600", "TXDELAY 10", "PERSIST 255", "SLOTTIME 1",
                                    "*** END"}));
    const std::string line = kiss ? "kiss+tcp:127.0.0.1:" + std::to_string(bench_.aKiss)
                                  : "agw:127.0.0.1:" + std::to_string(bench_.aAgw);
    ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, line)));
    ASSERT_TRUE(screen.WaitForText("SLOTTIME was"));
  }
  // Connected to the station, and one line each way.
  void ConnectAndChat() {
    screen.Type("C REMOTE\r");
    ASSERT_TRUE(screen.WaitForText("*** CONNECTED to REMOTE", Anywhere(), kAirTimeout));
    ASSERT_TRUE(screen.WaitForText("Type HELP", Anywhere(), kAirTimeout));
    screen.Type("hello over the air\r");
    ASSERT_TRUE(screen.WaitForText("You said: hello over the air", Anywhere(), kAirTimeout));
  }
  void OpenYappMenu() { e2e::OpenYappMenu(screen); }
  // The window's result, then the screen cleared and the prompt alone on its
  // row: only then does the menu take the next command.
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
    EXPECT_TRUE(screen.WaitUntil([&] { return FileIs(station_->File(name), data); },
                                 "the station's copy equals the file"))
        << Difference(station_->File(name), data) << "\nstation log:\n"
        << FileText(bench_.dir + "/station.log");
  }
  // From the YAPP menu: back to the terminal, GET, the download, compared.
  void Download(const std::string& name, const std::string& data) {
    station_->Write(name, data);
    screen.Type("T\r");
    screen.Type("GET " + name + "\r");
    ASSERT_TRUE(screen.WaitForText("Start your download now.", Anywhere(), kAirTimeout));
    OpenYappMenu();
    const std::string got = "got-" + name;
    screen.Type("D " + got + "\r");
    WaitForResult("Down Load OK !");
    EXPECT_TRUE(FileIs(dir.File(got), data)) << Difference(dir.File(got), data);
  }
  // From the YAPP menu: the station ends the link, the terminal ends.
  void ByeAndQuit() {
    screen.Type("T\r");
    screen.Type("BYE\r");
    ASSERT_TRUE(screen.WaitForText("*** DISCONNECTED", Anywhere(), kAirTimeout));
    screen.Type(keys::kEsc);
    ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
    screen.Type("q\r");
    ASSERT_TRUE(screen.WaitForExit());
    EXPECT_EQ(screen.ExitCode(), 0);
  }
  void Transfers(Side side, bool upload, std::initializer_list<std::size_t> sizes) {
    StartTerminal(side);
    ConnectAndChat();
    OpenYappMenu();
    for (std::size_t n : sizes) {
      const std::string name = std::to_string(n) + ".bin";
      if (upload) {
        Upload(name, RandomBytes(n));
      } else {
        Download(name, RandomBytes(n));
      }
      if (HasFatalFailure()) return;
    }
    ByeAndQuit();
  }

  static radio::Bench bench_;
  static TempDir* station_;
  TempDir dir;
  ScreenSession screen;
};

radio::Bench TerminalOnTheAir::bench_;
TempDir* TerminalOnTheAir::station_ = nullptr;

// The small files and the large one on benches of their own, so that no
// bench carries more than a minute of transfers (the terminal pauses some
// ten seconds between two).
TEST_F(TerminalOnTheAir, SmallUploadsOverOurLinkOnKissTcp) {
  Transfers(Side::kKissTcp, true, {0, 1, 256, 257});
}
TEST_F(TerminalOnTheAir, LargeUploadOverOurLinkOnKissTcp) {
  Transfers(Side::kKissTcp, true, {20000});
}
TEST_F(TerminalOnTheAir, SmallDownloadsOverOurLinkOnKissTcp) {
  Transfers(Side::kKissTcp, false, {0, 1, 256, 257});
}
TEST_F(TerminalOnTheAir, LargeDownloadOverOurLinkOnKissTcp) {
  Transfers(Side::kKissTcp, false, {20000});
}
TEST_F(TerminalOnTheAir, SmallUploadsOverTheModemProgramsLinkOnAgw) {
  Transfers(Side::kAgw, true, {0, 1, 256, 257});
}
TEST_F(TerminalOnTheAir, LargeUploadOverTheModemProgramsLinkOnAgw) {
  Transfers(Side::kAgw, true, {20000});
}
TEST_F(TerminalOnTheAir, SmallDownloadsOverTheModemProgramsLinkOnAgw) {
  Transfers(Side::kAgw, false, {0, 1, 256, 257});
}
TEST_F(TerminalOnTheAir, LargeDownloadOverTheModemProgramsLinkOnAgw) {
  Transfers(Side::kAgw, false, {20000});
}

// A channel that loses one transmission in ten, whole: every file still
// arrives byte for byte, through our link and through the modem program's.
class TerminalOnALossyChannel : public TerminalOnTheAir {
 protected:
  static void SetUpTestSuite() { SetUpBench(10); }
};

TEST_F(TerminalOnALossyChannel, UploadOverOurLinkOnKissTcp) {
  Transfers(Side::kKissTcp, true, {20000});
}
TEST_F(TerminalOnALossyChannel, DownloadOverOurLinkOnKissTcp) {
  Transfers(Side::kKissTcp, false, {20000});
}
TEST_F(TerminalOnALossyChannel, UploadOverTheModemProgramsLinkOnAgw) {
  Transfers(Side::kAgw, true, {20000});
}
TEST_F(TerminalOnALossyChannel, DownloadOverTheModemProgramsLinkOnAgw) {
  Transfers(Side::kAgw, false, {20000});
}

// Nobody answers: N2 tries of T1 each, then the TNC-2's message. The keying
// the TNC was given reached the modem as KISS parameters.
TEST_F(TerminalOnTheAir, ACallNobodyAnswersEndsInRetryCountExceeded) {
  StartTerminal(Side::kKissTcp);
  screen.Type("FRACK 1\rRETRY 2\r");
  ASSERT_TRUE(screen.WaitForText("RETRY was"));
  screen.Type("C NOBODY\r");
  ASSERT_TRUE(screen.WaitForText("*** retry count exceeded", Anywhere(), kAirTimeout));
  const std::string modemLog = FileText(bench_.dir + "/A/log");
  for (std::string_view set : {"TXDELAY = 10", "Persistence = 255", "SlotTime = 1"}) {
    EXPECT_NE(modemLog.find(set), std::string::npos) << set << " not in\n" << modemLog;
  }
  QuitFromCommandMode(screen);
}

}  // namespace
}  // namespace e2e
