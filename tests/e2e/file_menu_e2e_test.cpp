// The FILE menu of the built terminal against the simulated TNC and its
// remote station: a capture of typed and received text compared byte for
// byte with the DOS text expected, and text uploads as the station saw them,
// with and without the TNC in transparent mode around them.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

constexpr std::string_view kFilePrompt = "FILE: U,D,C,T,Help >";

class FileMenuWithStation : public testing::Test {
 protected:
  // Connected to the station with the TNC's echo off, so that each typed
  // line shows once and only the station's answers come back.
  void StartConnected(std::initializer_list<std::string_view> extraSettings = {}) {
    std::vector<std::string_view> lines(extraSettings);
    for (std::string_view line : {"StartParamSet:ON", "ECHO OFF", "*** END"}) lines.push_back(line);
    std::string configuration;
    for (std::string_view line : lines) configuration += std::string(line) + "\r\n";
    dir.Write("VEXAL.CFG", configuration);
    ASSERT_TRUE(screen.Start(VexalLaunch(
        dir, {"1"}, "sim:--rate=0,--cr-only,--dir=" + station.Path() + ",--log=" + LogPath())));
    ASSERT_TRUE(screen.WaitForText("cmd:"));
    screen.Type("C REMOTE\r");
    ASSERT_TRUE(screen.WaitForText("REMOTE here, a simulated station."));
  }
  std::string LogPath() const { return station.File("tncsim.log"); }
  std::string LastRow() const {
    for (int row = 24; row > 1; --row) {
      if (!screen.Row(row).empty()) return screen.Row(row);
    }
    return screen.Row(1);
  }

  void OpenFileMenu() {
    screen.Type(keys::kEsc);
    ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
    screen.Type("F\r");
    ASSERT_TRUE(screen.WaitForText(kFilePrompt));
  }
  // A capture into name started, back in the terminal, and a line said to
  // the station and answered.
  void CaptureAndSay(const std::string& name, const std::string& line) {
    OpenFileMenu();
    screen.Type("D " + name + "\r");
    ASSERT_TRUE(screen.WaitForText("DownLoad Start !!!"));
    ASSERT_TRUE(screen.WaitForNoText(kFilePrompt));
    screen.Type(line + "\r");
    ASSERT_TRUE(screen.WaitForText("You said: " + line));
  }
  // Sends a file by name and waits for the prompt after it.
  void Upload(const std::string& name) {
    screen.Type("U " + name + "\r");
    ASSERT_TRUE(screen.WaitForText("FileName : " + name));
    ASSERT_TRUE(screen.WaitForText("Up Load End ..."));
    ASSERT_TRUE(screen.WaitUntil([&] { return LastRow() == kFilePrompt; },
                                 "the FILE prompt after the upload"));
  }
  // The log entries that tell the TNC's modes and what the station got.
  std::vector<std::string> StationEvents() const {
    std::vector<std::string> seen;
    std::istringstream log(station.Read("tncsim.log"));
    for (std::string entry; std::getline(log, entry);) {
      if (entry.rfind("mode ", 0) == 0 || entry.rfind("station-line ", 0) == 0) {
        seen.push_back(entry);
      }
    }
    return seen;
  }
  void Quit() {
    QuitFromCommandMode(screen);
    EXPECT_EQ(screen.ExitCode(), 0);
  }

  TempDir dir;
  TempDir station;
  ScreenSession screen;
};

TEST_F(FileMenuWithStation, CaptureKeepsTypedReceivedAndUploadedLinesAsDosText) {
  // An existing file is appended to; the upload has an empty line and
  // inner and trailing blanks, which reach the file as read.
  dir.Write("cap.txt", "earlier\r\n");
  dir.Write("up.txt", "first line\r\n\r\nsecond  line \r\n");
  StartConnected();
  OpenFileMenu();
  screen.Type("D cap.txt\r");
  ASSERT_TRUE(screen.WaitForText("FileName : cap.txt"));
  ASSERT_TRUE(screen.WaitForText("DownLoad Start !!!"));
  // Back in the terminal after the pause: a typed line and the answer.
  ASSERT_TRUE(screen.WaitForNoText(kFilePrompt));
  screen.Type("hello station\r");
  ASSERT_TRUE(screen.WaitForText("You said: hello station"));

  OpenFileMenu();
  Upload("up.txt");
  screen.Type("T\r");
  ASSERT_TRUE(screen.WaitForText("You said: second  line"));

  OpenFileMenu();
  screen.Type("D\r");
  ASSERT_TRUE(screen.WaitForText("DownLoad Stop ? <y/n> "));
  screen.Type("y\r");
  ASSERT_TRUE(screen.WaitForText("DownLoad End ..."));
  // The upload's lines go in as they are sent; the station's answers, held
  // meanwhile by the serial service, follow once the terminal reads again.
  EXPECT_EQ(dir.Read("cap.txt"),
            "earlier\r\n"
            "hello station\r\n"
            "You said: hello station\r\n"
            "first line\r\n"
            "\r\n"
            "second  line \r\n"
            "You said: first line\r\n"
            "You said: second  line\r\n");
  // Nothing more reaches the file once the capture has stopped.
  ASSERT_TRUE(screen.WaitForNoText(kCommandPrompt));
  screen.Type("after the end\r");
  ASSERT_TRUE(screen.WaitForText("You said: after the end"));
  EXPECT_EQ(dir.Read("cap.txt").find("after the end"), std::string::npos);
  Quit();
}

TEST_F(FileMenuWithStation, CaptureRunningAtQuitIsWrittenOut) {
  StartConnected();
  CaptureAndSay("open.txt", "still open");
  // On the disk while the capture runs, as tail -f would show it.
  EXPECT_TRUE(screen.WaitUntil([&] { return dir.Read("open.txt") == "still open\r\nYou said: still open\r\n"; },
                               "the capture's lines in its file"));
  Quit();
  EXPECT_EQ(dir.Read("open.txt"), "still open\r\nYou said: still open\r\n");
}

// Killed outright, the terminal cannot write anything out at its end: what
// it had shown is in the capture already.
TEST_F(FileMenuWithStation, CaptureOfATerminalKilledOutrightKeepsWhatWasShown) {
  StartConnected();
  CaptureAndSay("kept.txt", "before the end");
  screen.Signal(SIGKILL);
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(dir.Read("kept.txt"), "before the end\r\nYou said: before the end\r\n");
}

struct UploadMode {
  const char* setting;
  bool transparent;
};
void PrintTo(const UploadMode& mode, std::ostream* out) { *out << mode.setting; }

class TextUploadModes : public FileMenuWithStation,
                        public testing::WithParamInterface<UploadMode> {};

TEST_P(TextUploadModes, StationGetsEachLineOnceWithTheTncInTheModeAsked) {
  // A line longer than the 255 characters read of it is cut there.
  const std::string longLine(300, 'x');
  dir.Write("up.txt", "one\r\ntwo words\r\n" + longLine + "\r\nlast\x1a" "after the end\r\n");
  StartConnected({GetParam().setting});
  OpenFileMenu();
  Upload("up.txt");
  ASSERT_TRUE(screen.WaitForFileText(LogPath(), "station-line last\n"));
  screen.Type("T\r");
  // In transparent mode the answers are drained with the TNC's other output
  // on the way back; otherwise they show once the terminal reads again.
  if (!GetParam().transparent) {
    ASSERT_TRUE(screen.WaitForText("You said: last"));
  }

  std::vector<std::string> expected{"mode converse"};
  // Into transparent mode by way of the TNC's command mode.
  if (GetParam().transparent) {
    expected.push_back("mode command");
    expected.push_back("mode transparent");
  }
  for (const std::string& line :
       std::vector<std::string>{"one", "two words", std::string(255, 'x'), "last"}) {
    expected.push_back("station-line " + line);
  }
  // Out of transparent mode the TNC is called to command mode and put back
  // into converse mode.
  if (GetParam().transparent) {
    ASSERT_TRUE(screen.WaitForFileText(LogPath(), "mode converse\n"));
    expected.push_back("mode command");
    expected.push_back("mode converse");
  }
  std::vector<std::string> seen = StationEvents();
  // Start-up and the connect come first.
  while (!seen.empty() && seen.front() != "mode converse") seen.erase(seen.begin());
  EXPECT_EQ(seen, expected) << station.Read("tncsim.log");
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Settings, TextUploadModes,
                         testing::Values(UploadMode{"TextUpLoadTransMode:OFF", false},
                                         UploadMode{"TextUpLoadTransMode:ON", true},
                                         UploadMode{"TextUpLoadTransMode:on", false}),
                         [](const testing::TestParamInfo<UploadMode>& param) {
                           return std::string(param.param.transparent ? "On" : "Off") +
                                  std::to_string(param.index);
                         });

TEST_F(FileMenuWithStation, UploadCancelledInTransparentModeStillLeavesIt) {
  dir.Write("up.txt", "never sent\r\n");
  StartConnected({"TextUpLoadTransMode:ON"});
  OpenFileMenu();
  screen.Type("U up.txt\r");
  // ESC during the pause before the first line: it is found before that line.
  ASSERT_TRUE(screen.WaitForText("Cancel to [ESC] key press."));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText("Up Load Cancel ..."));
  ASSERT_TRUE(screen.WaitUntil([&] { return LastRow() == kFilePrompt; }, "the FILE prompt"));
  EXPECT_FALSE(screen.Contains("Up Load End ...")) << screen.Report();
  std::vector<std::string> seen = StationEvents();
  while (!seen.empty() && seen.front() != "mode converse") seen.erase(seen.begin());
  EXPECT_EQ(seen, (std::vector<std::string>{"mode converse", "mode command", "mode transparent",
                                            "mode command", "mode converse"}))
      << station.Read("tncsim.log");
  screen.Type("T\r");
  Quit();
}

// On a bare line the bytes themselves: each line's characters and one CR,
// never the file's own line ends, and nothing after the Ctrl-Z that ends it.
TEST(TextUploadOnALine, SendsEachLineWithACarriageReturnOnly) {
  TempDir dir;
  PtyLine line;
  ASSERT_TRUE(line.Ok());
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  dir.Write("up.txt", "one\r\n\r\nlf only\ntab\there \r\nend\x1a" "unsent\r\n");
  ScreenSession screen;
  ASSERT_TRUE(screen.Start(VexalLaunch(dir, {"1"}, line.Path())));
  ASSERT_TRUE(line.WaitForBytes(kCommandCall));
  ASSERT_TRUE(screen.WaitForText(kHitEsc, AtRow(4)));
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("F\r");
  ASSERT_TRUE(screen.WaitForText(kFilePrompt));
  line.ClearReceived();
  screen.Type("U up.txt\r");
  ASSERT_TRUE(screen.WaitForText("Up Load End ..."));
  line.Drain(Millis(200));
  EXPECT_EQ(line.Received(), "one\r\rlf only\rtab\there \rend\r");
  screen.Type("C\r");
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("q\r");
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 0);
}

}  // namespace
}  // namespace e2e
