// A line whose far end stops reading in the middle of an upload: the
// terminal waits for it, says so, and loses nothing; ESC still stops the
// upload while it waits. A device line (a pty) in real time: the hold is
// the kernel's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

constexpr std::string_view kFilePrompt = "FILE: U,D,C,T,Help >";
constexpr std::string_view kHolding = "TNC holding the line: ";
constexpr auto kHold = std::chrono::seconds(15);
constexpr Millis kLong{120000};

std::string TextFile(std::size_t bytes) {
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) {
    text += "line " + std::to_string(n) + " of a long text upload, kept whole\r\n";
  }
  return text;
}

// What the line carries of a DOS text: each line and one CR.
std::string AsSent(const std::string& dosText) {
  std::string sent;
  for (char c : dosText) {
    if (c != '\n') sent += c;
  }
  return sent;
}

// From the FILE or YAPP prompt: back to command mode, and quit.
void CloseMenuAndQuit(ScreenSession& screen) {
  screen.Type("C\r");
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("q\r");
  ASSERT_TRUE(screen.WaitForExit());
}

// The terminal on a pty whose far end is the test, at the FILE prompt.
struct TextUploadOnAPty {
  TempDir dir;
  PtyLine line;
  ScreenSession screen;

  testing::AssertionResult StartAtFilePrompt(const std::string& text) {
    if (!line.Ok()) return testing::AssertionFailure() << "no pty";
    dir.Write("VEXAL.CFG", EmptyConfiguration());
    dir.Write("up.txt", text);
    if (auto r = screen.Start(VexalLaunch(dir, {"1"}, line.Path())); !r) return r;
    if (auto r = line.WaitForBytes(kCommandCall); !r) return r;
    if (auto r = screen.WaitForText(kHitEsc, AtRow(4)); !r) return r;
    screen.Type(keys::kEsc);
    if (auto r = screen.WaitForText(kCommandPrompt); !r) return r;
    screen.Type("F\r");
    if (auto r = screen.WaitForText(kFilePrompt); !r) return r;
    line.ClearReceived();
    return testing::AssertionSuccess();
  }
  // Reads the line while the screen is read too (the terminal shows every
  // line it sends, and would wait for a screen nobody reads).
  testing::AssertionResult ReadUntil(std::size_t bytes, Millis timeout = kLong) {
    return screen.WaitUntil(
        [&] {
          line.Drain(Millis(1));
          return line.Received().size() >= bytes;
        },
        "the bytes through the line", timeout);
  }
  void Quit() { CloseMenuAndQuit(screen); }
};

TEST(HeldLine, TextUploadWaitsForALineThatStopsReadingAndLosesNothing) {
  TextUploadOnAPty t;
  const std::string text = TextFile(100000);
  ASSERT_TRUE(t.StartAtFilePrompt(text));
  t.screen.Type("U up.txt\r");
  ASSERT_TRUE(t.ReadUntil(5000));
  // The far end reads nothing for 15 s; the screen says the line holds.
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.screen.WaitForText(kHolding, Anywhere(), Millis(14000)));
  const auto rest = kHold - (std::chrono::steady_clock::now() - stopped);
  t.screen.WaitForText("never shown", Anywhere(), std::chrono::duration_cast<Millis>(rest));
  EXPECT_FALSE(t.screen.Contains("Up Load End ...")) << t.screen.Report();
  ASSERT_TRUE(t.ReadUntil(AsSent(text).size()));
  ASSERT_TRUE(t.screen.WaitForText("Up Load End ..."));
  t.line.Drain(Millis(200));
  EXPECT_TRUE(t.line.Received() == AsSent(text))
      << t.line.Received().size() << " bytes of " << AsSent(text).size();
  t.Quit();
}

TEST(HeldLine, EscStopsATextUploadWhileTheLineHolds) {
  TextUploadOnAPty t;
  ASSERT_TRUE(t.StartAtFilePrompt(TextFile(300000)));
  t.screen.Type("U up.txt\r");
  ASSERT_TRUE(t.ReadUntil(500));
  ASSERT_TRUE(t.screen.WaitForText(kHolding, Anywhere(), Millis(30000)));
  t.screen.Type(keys::kEsc);
  ASSERT_TRUE(t.screen.WaitForText("Up Load Cancel ...", Anywhere(), Millis(3000)));
  ASSERT_TRUE(t.screen.WaitForText(kFilePrompt));
  t.line.Drain(Millis(200));
  t.Quit();
}

// tncsim serving its TNC on a pty of its own; stopping it stops the far end.
class PtyStation {
 public:
  explicit PtyStation(const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      const std::string dirOption = "--dir=" + dir;
      execl(TNCSIM_BIN, TNCSIM_BIN, "--pty", "--rate=0", dirOption.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
  }
  ~PtyStation() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Path() const { return path_; }
  void Stop() const { kill(pid_, SIGSTOP); }
  void Resume() const { kill(pid_, SIGCONT); }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

long BytesShown(const ScreenSession& screen) {
  const std::string row = screen.Row(10);
  const std::size_t at = row.find("Bytes :");
  if (at == std::string::npos) return -1;
  return std::strtol(row.c_str() + at + 7, nullptr, 10);
}

// The terminal on the station's pty, connected, uploading up.bin (data);
// the station is stopped once the window counts `stopAt` bytes sent.
struct YappUploadOnAPty {
  TempDir dir;
  TempDir station;
  PtyStation tnc{station.Path()};
  ScreenSession screen;

  testing::AssertionResult StopStationDuringUpload(const std::string& data, long stopAt) {
    if (tnc.Path().rfind("/dev/pts/", 0) != 0) {
      return testing::AssertionFailure() << "no station pty: " << tnc.Path();
    }
    dir.Write("VEXAL.CFG", EmptyConfiguration());
    dir.Write("up.bin", data);
    if (auto r = screen.Start(VexalLaunch(dir, {"1"}, tnc.Path())); !r) return r;
    if (auto r = screen.WaitForText("cmd:"); !r) return r;
    screen.Type("C REMOTE\r");
    if (auto r = screen.WaitForText("*** CONNECTED to REMOTE"); !r) return r;
    screen.Type(keys::kEsc);
    if (auto r = screen.WaitForText(kCommandPrompt); !r) return r;
    screen.Type("Y\r");
    if (auto r = screen.WaitForText(kYappPrompt); !r) return r;
    screen.Type("U up.bin\r");
    if (auto r = screen.WaitUntil([&] { return BytesShown(screen) >= stopAt; }, "bytes sent", kLong);
        !r) {
      return r;
    }
    tnc.Stop();
    return screen.WaitForText(kHolding, AtRow(15), Millis(14000));
  }
  void Quit() {
    ASSERT_TRUE(screen.WaitForText(kYappPrompt, AtRow(2), Millis(30000)));
    CloseMenuAndQuit(screen);
  }
};

TEST(HeldLine, YappUploadWaitsForALineThatStopsReadingAndLosesNothing) {
  YappUploadOnAPty t;
  std::mt19937 gen(7);
  std::string data(100000, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  ASSERT_TRUE(t.StopStationDuringUpload(data, 20000));
  t.screen.WaitForText("never shown", Anywhere(), Millis(10000));  // the rest of the 15 s
  EXPECT_TRUE(t.screen.Contains(kHolding, AtRow(15))) << t.screen.Report();
  t.tnc.Resume();
  ASSERT_TRUE(t.screen.WaitForText("Up Load OK !", At(14, 25), kLong));
  std::ifstream in(t.station.File("up.bin"), std::ios::binary);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(got == data) << got.size() << " bytes of " << data.size();
  t.Quit();
}

// ESC while the line holds cancels; the cancel itself waits on the same
// line, and a second ESC ends that wait too.
TEST(HeldLine, EscCancelsAYappUploadWhileTheLineHolds) {
  YappUploadOnAPty t;
  ASSERT_TRUE(t.StopStationDuringUpload(std::string(300000, 'y'), 2000));
  t.screen.Type(keys::kEsc);
  ASSERT_TRUE(t.screen.WaitForText("Yapp Cancel ...", At(14, 25), Millis(3000)))
      << t.screen.Report();
  t.screen.Type(keys::kEsc);
  // The transfer is over; the TNC is called back from transparent mode once
  // it answers again.
  ASSERT_TRUE(t.screen.WaitForText("Please Wait", AtRow(1), Millis(20000)));
  t.tnc.Resume();
  t.Quit();
}

}  // namespace
}  // namespace e2e
