#include "terminal/file_menu.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fileselect/file_select.h"
#include "platform/dos/drives.h"
#include "terminal/capture_file.h"
#include "terminal/command_mode.h"
#include "terminal/menu_test_support.h"
#include "terminal/program_fakes.h"
#include "terminal/scroll_back.h"
#include "terminal/text_upload.h"
#include "terminal/tnc_control.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using tests::ProgramFakes;
using tests::TempCwd;
using tests::Count;

TEST(FileCommandTable, FirstMatchingRule) {
  struct Case {
    std::string line;
    bool captureOpen;
    FileCommand command;
    std::string name;
  };
  const Case cases[] = {
      {"T", false, FileCommand::kTerminal, ""},
      {"t", true, FileCommand::kTerminal, ""},
      {"T ", false, FileCommand::kUnknown, ""},
      {"Tx", false, FileCommand::kUnknown, ""},
      {"U", false, FileCommand::kUpload, ""},
      {"u notes.txt", false, FileCommand::kUpload, "notes.txt"},
      {"Ux.txt", false, FileCommand::kUpload, ".txt"},
      {"D log.txt", false, FileCommand::kCaptureStart, "log.txt"},
      {"d my log.txt", true, FileCommand::kCaptureStart, "my log.txt"},
      {"D ", false, FileCommand::kCaptureStart, ""},
      {"D  two.txt", false, FileCommand::kCaptureStart, "two.txt"},
      {"U \t bin/a b", false, FileCommand::kUpload, "bin/a b"},
      {"D   ", false, FileCommand::kCaptureStart, ""},
      {"D", false, FileCommand::kUnknown, ""},
      {"d", true, FileCommand::kCaptureStop, ""},
      {"Dx", true, FileCommand::kUnknown, ""},
      {"C", false, FileCommand::kCommand, ""},
      {"c", true, FileCommand::kCommand, ""},
      {"H", false, FileCommand::kHelp, ""},
      {"help", false, FileCommand::kUnknown, "lp"},
      {"", false, FileCommand::kUnknown, ""},
      {"Q", false, FileCommand::kUnknown, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileCommandOf(c.line, c.captureOpen), c.command) << '"' << c.line << '"';
    EXPECT_EQ(FileNameOf(c.line), c.name) << '"' << c.line << '"';
  }
}

class FileMenuTest : public tests::MenuTest {
 protected:
  FileMenuTest() : MenuTest(kFilePrompt) { settings.TextUpLoadTransMode.Assign("OFF"); }
  ~FileMenuTest() override { CaptureClose(capture); }
  void RunMenu() override { menu.Run(); }

  ScrollBack scroll;
  CaptureFile capture;
  TextUploader uploader{fakes.console, serial, tnc, scroll, capture, waits, settings, activePort};
  FileMenu menu{fakes.console, selector, drives, uploader, capture, waits, settings, stay};
};

TEST_F(FileMenuTest, PromptFreeSpaceAndTheWaysOut) {
  ExpectWaysOut();
  EXPECT_NE(fakes.Screen().find("[U FileName]    => Text File Up Load."), std::string::npos);
}

TEST_F(FileMenuTest, CaptureStartsInTheTextDirectoryAndBackToTheTerminal) {
  fs::create_directory(tmp.Path() / "text");
  settings.TextDir.Assign(Dir("text") + "/");
  const std::uint64_t before = fakes.clock.MonotonicMs();
  const std::string screen = Menu("D log.txt\r");
  const std::string path = Dir("text/log.txt");
  EXPECT_TRUE(capture.Open);
  EXPECT_EQ(capture.Name.View(), path);
  EXPECT_FALSE(stay);
  EXPECT_GE(fakes.clock.MonotonicMs() - before, 2000u);
  EXPECT_NE(screen.find(std::string(kFileNameLabel) + path + "\r\n"), std::string::npos);
  EXPECT_NE(screen.find("\r\nDownLoad Start !!!\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(FileMenuTest, CaptureAppendsToAnExistingFileAndCreatesANewOne) {
  fs::create_directory(tmp.Path() / "text");
  tmp.WriteFile("text/old.txt", "kept\r\n");
  tmp.WriteFile("new.txt", "replaced\r\n");
  struct Case {
    std::string textDir, typed, file, before;
  };
  const Case cases[] = {
      {Dir("text") + "/", "D old.txt\r", "text/old.txt", "kept\r\n"},
      {Dir("text"), "D old.txt\r", "text/old.txt", "kept\r\nline\r\n"},  // no trailing separator
      {Dir("text") + "/", "D " + Dir("fresh.txt") + "\r", "fresh.txt", ""},  // a path is used as typed
      {"", "D my capture.txt\r", "my capture.txt", ""},
  };
  for (const Case& c : cases) {
    settings.TextDir.Assign(c.textDir);
    Menu(c.typed);
    ASSERT_TRUE(capture.Open) << c.typed;
    CaptureWriteLine(capture, fakes.console, "line");
    Menu("D\ry\r");
    EXPECT_FALSE(capture.Open);
    EXPECT_EQ(tmp.ReadFile(c.file), c.before + "line\r\n") << c.typed;
  }
}

std::string& SaidOnError() {
  static std::string said;
  return said;
}
void CollectError(std::string_view line) { SaidOnError().append(line).append("\n"); }

TEST_F(FileMenuTest, ACaptureThatCannotOpenLeavesTheMenuOpenAndSaysWhy) {
  tmp.WriteFile("text", "a file, not a directory");
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string textDir, typed;
    std::string why;  // on the row after the message
  };
  const Case cases[] = {
      {"", "D missing/log.txt\r", "directory " + cwd + "/missing does not exist"},
      {Dir("missing") + "/", "D log.txt\r", "directory " + Dir("missing") + " does not exist"},
      {"", "D \r", "no file name"},
      {Dir(""), "D \r", "no file name"},  // the bare text directory is no file name
      {"", "D text/log.txt\r", cwd + "/text is not a directory"},
  };
  menu.SetErrorReport({&CollectError, false});
  for (const Case& c : cases) {
    settings.TextDir.Assign(c.textDir);
    fakes.device.ClearOutput();
    SaidOnError().clear();
    const std::string screen = Menu(c.typed + "C\r");
    EXPECT_FALSE(capture.Open) << c.typed;
    EXPECT_TRUE(stay);
    EXPECT_EQ(Count(screen, kFileOpenError), 1) << c.typed;
    EXPECT_EQ(Count(screen, std::string(kFileOpenError) + "\r\n" + c.why + "\r\n"), 1) << screen;
    EXPECT_EQ(Count(SaidOnError(), c.why + "\n"), 1) << SaidOnError();
    EXPECT_EQ(SaidOnError().rfind("vexal: ", 0), 0u) << SaidOnError();
    EXPECT_EQ(Count(screen, kFilePrompt), 2);
  }
  // When standard error is the screen, the row is the one line.
  menu.SetErrorReport({&CollectError, true});
  SaidOnError().clear();
  Menu("D missing/log.txt\rC\r");
  EXPECT_EQ(SaidOnError(), "");
  EXPECT_FALSE(fs::exists(tmp.Path() / "missing"));
}

TEST_F(FileMenuTest, DWithANameWhileCapturingEndsTheRunningCapture) {
  Menu("D first.txt\r");
  ASSERT_TRUE(capture.Open);
  tmp.WriteFile("second.txt", "untouched");
  const std::string screen = Menu("D second.txt\r");
  EXPECT_FALSE(capture.Open);
  EXPECT_NE(screen.find("\r\nDownLoad End ...\r\n"), std::string::npos);
  EXPECT_EQ(tmp.ReadFile("second.txt"), "untouched");
}

TEST_F(FileMenuTest, OnlyYStopsTheCapture) {
  struct Case {
    std::string answer;
    bool stops;
  };
  const Case cases[] = {{"y", true}, {"Y", true}, {"yes", false}, {"", false}, {"n", false}, {" y", false}};
  for (const Case& c : cases) {
    if (!capture.Open) Menu("D cap.txt\r");
    fakes.device.ClearOutput();
    const std::uint64_t before = fakes.clock.MonotonicMs();
    const std::string screen = Menu("D\r" + c.answer + "\r");
    EXPECT_NE(screen.find(kDownLoadStopPrompt), std::string::npos);
    EXPECT_EQ(capture.Open, !c.stops) << c.answer;
    EXPECT_EQ(Count(screen, kDownLoadEnd), c.stops ? 1 : 0) << c.answer;
    EXPECT_EQ(Count(screen, kDownLoadNonStopped), c.stops ? 0 : 1) << c.answer;
    EXPECT_FALSE(stay);
    EXPECT_GE(fakes.clock.MonotonicMs() - before, 2000u);
    EXPECT_EQ(Count(screen, kFilePrompt), 1);
  }
}

TEST_F(FileMenuTest, UploadSendsEachLineAndOneCrThenPromptsAgain) {
  const std::string longLine(300, 'L');
  tmp.WriteFile("my notes.txt", "first\r\nsecond\n\r\n" + longLine + "\r\nlast\x1a" "after the end\r\n");
  const std::string screen = Menu("U my notes.txt\r");
  const std::string expected = "first\rsecond\r\r" + longLine.substr(0, 255) + "\rlast\r";
  EXPECT_EQ(Sent(), expected);
  EXPECT_NE(screen.find("FileName : my notes.txt\r\n"), std::string::npos);
  EXPECT_NE(screen.find("\r\nUpLoad Start !!!\r\n\r\nCancel to [ESC] key press.\r\n\r\n"), std::string::npos);
  EXPECT_NE(screen.find("first\r\nsecond\r\n\r\n"), std::string::npos);
  EXPECT_NE(screen.find("\r\nUp Load End ...\r\n\r\n"), std::string::npos);
  EXPECT_EQ(Count(screen, kFilePrompt), 2);
  EXPECT_TRUE(stay);
  std::vector<std::string> lines;
  for (int i = 0; i <= scroll.LineCount(); ++i) lines.emplace_back(scroll.Line(i).View());
  const std::vector<std::string> kept = {"first", "second", "", longLine.substr(0, 80)};
  EXPECT_NE(std::search(lines.begin(), lines.end(), kept.begin(), kept.end()), lines.end());
}

// A line a second: every 5 seconds a line says how far the upload is, on the
// screen only and between the echoed lines.
TEST_F(FileMenuTest, ALongUploadSaysHowFarItIs) {
  std::string file;
  for (int i = 1; i <= 20; ++i) file += "line" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "xxxx\r\n";
  tmp.WriteFile("up.txt", file);
  fakes.peer.OnWrite([&](int14::FakeSerialPeer&, std::uint8_t, std::uint8_t byte) {
    if (byte == '\r') fakes.clock.Advance(1000);
  });
  const std::string screen = Menu("U up.txt\r");
  EXPECT_NE(screen.find("line05xxxx\r\nUpLoad 25% : 60 of 240 bytes\r\nline06"), std::string::npos) << screen;
  EXPECT_NE(screen.find("line10xxxx\r\nUpLoad 50% : 120 of 240 bytes\r\nline11"), std::string::npos);
  EXPECT_NE(screen.find("line15xxxx\r\nUpLoad 75% : 180 of 240 bytes\r\nline16"), std::string::npos);
  EXPECT_EQ(Count(screen, "UpLoad "), 4) << "three progress lines and the start";
  EXPECT_EQ(Sent().find("UpLoad"), std::string::npos);
  for (int i = 0; i <= scroll.LineCount(); ++i) {
    EXPECT_EQ(std::string(scroll.Line(i).View()).find("UpLoad"), std::string::npos);
  }
}

TEST_F(FileMenuTest, UploadLinesGoIntoARunningCapture) {
  tmp.WriteFile("up.txt", "one\ntwo\r\n");
  tmp.WriteFile("cap.txt", "before\r\n");
  Menu("D cap.txt\r");
  ASSERT_TRUE(capture.Open);
  Menu("U up.txt\r");
  Menu("D\ry\r");
  EXPECT_EQ(tmp.ReadFile("cap.txt"), "before\r\none\r\ntwo\r\n");
}

TEST_F(FileMenuTest, TransparentModeAroundTheUploadAlsoWhenCancelled) {
  tmp.WriteFile("up.txt", "one\r\ntwo\r\nthree\r\nfour\r\n");
  settings.TextUpLoadTransMode.Assign("ON");
  int crs = 0;
  fakes.peer.OnWrite([&](int14::FakeSerialPeer&, std::uint8_t, std::uint8_t byte) {
    // ESC typed while the second line goes out: the third line is not sent.
    if (byte == '\r' && fakes.peer.Sent(0).find("one\r") != std::string::npos && ++crs == 2) {
      fakes.device.Type("\x1b");
    }
  });
  const std::string screen = Menu("U up.txt\r");
  const std::string sent = Sent();
  const std::size_t on = sent.find("TRANS\r");
  const std::size_t data = sent.find("one\rtwo\r");
  const std::size_t off = sent.find("\x03" "CP OFF\r");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(data, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(on, data);
  EXPECT_LT(data, off);
  EXPECT_EQ(sent.find("three"), std::string::npos);
  EXPECT_NE(screen.find("\r\nUp Load Cancel ...\r\n"), std::string::npos);
  EXPECT_EQ(screen.find(kUpLoadEnd), std::string::npos);
}

TEST_F(FileMenuTest, AKeyOtherThanEscOnlyDelaysTheNextLine) {
  tmp.WriteFile("up.txt", "one\r\ntwo\r\n");
  fakes.peer.OnWrite([&](int14::FakeSerialPeer&, std::uint8_t, std::uint8_t byte) {
    if (byte == '\r' && fakes.peer.Sent(0) == "one\r") fakes.device.Type("ab");
  });
  const std::string screen = Menu("U up.txt\r");
  EXPECT_EQ(Sent(), "one\rtwo\r");
  EXPECT_NE(screen.find("one\r\ntwo\r\n"), std::string::npos);
  EXPECT_EQ(fakes.device.Pending(), 0u);
}

TEST_F(FileMenuTest, UploadThroughTheSelector) {
  fs::create_directory(tmp.Path() / "text");
  tmp.WriteFile("text/only.txt", "picked\r\n");
  settings.TextUpLoadTransMode.Assign("ON");
  struct Case {
    std::string textDir;
    std::string keys;  // "pick": move to the file and choose it
    std::string sent;
    int notFound;
  };
  const Case cases[] = {
      {Dir("text") + "/", "pick", "picked\r", 0},
      {Dir("text"), "pick", "picked\r", 0},
      {Dir("text") + "/", "\x1b", "", 0},     // cancelled: no message
      {Dir("text") + "/", "\x05\r", "", 1},  // an empty cell names no file
  };
  for (const Case& c : cases) {
    settings.TextDir.Assign(c.textDir);
    fakes.peer.ClearSent(0);
    fakes.device.ClearOutput();
    std::string listed;
    atSelector = [&] {
      listed = drives.CurrentDir().View();
      return c.keys == "pick" ? Pick("only.txt") : c.keys;
    };
    const std::string screen = Menu("U\r");
    EXPECT_EQ(listed, Dir("text").insert(0, "C:")) << c.textDir;
    // Without a transfer the TNC mode is not touched.
    const std::string sent = Sent();
    EXPECT_EQ(c.sent.empty() ? sent : sent.substr(sent.find("TRANS\r") + 6, c.sent.size()), c.sent);
    EXPECT_EQ(Count(screen, kFileNotFound), c.notFound);
    EXPECT_EQ(Count(screen, kFilePrompt), 2);
    EXPECT_TRUE(stay);
  }
}

TEST_F(FileMenuTest, UploadWithoutTextDirListsTheCurrentDirectory) {
  tmp.WriteFile("here.txt", "here\r\n");
  std::string listed;
  atSelector = [&] {
    listed = drives.CurrentDir().View();
    return Pick("here.txt");
  };
  Menu("U\r");
  EXPECT_EQ(listed, std::string(drives.CurrentDir().View()));
  EXPECT_EQ(Sent(), "here\r");
}

TEST_F(FileMenuTest, AFullDiskEndsTheCaptureButNotTheUpload) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string line(100, 'x');
  std::string content;
  for (int i = 0; i < 60; ++i) content += line + "\r\n";  // more than the 4096-byte buffer
  tmp.WriteFile("big.txt", content);
  Menu("D /dev/full\r");
  ASSERT_TRUE(capture.Open);
  const std::string screen = Menu("U big.txt\r");
  EXPECT_FALSE(capture.Open);
  EXPECT_EQ(Count(screen, kCaptureWriteError), 1);
  EXPECT_EQ(Count(Sent(), "\r"), 60);
  EXPECT_NE(screen.find(kUpLoadEnd), std::string::npos);
}

TEST_F(FileMenuTest, AStopWhoseLastWriteFailsSaysSo) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Menu("D /dev/full\r");
  ASSERT_TRUE(capture.Open);
  CaptureWriteLine(capture, fakes.console, "buffered, never written");
  const std::string screen = Menu("D\ry\r");
  EXPECT_FALSE(capture.Open);
  EXPECT_EQ(Count(screen, kCaptureWriteError), 1);
  EXPECT_EQ(Count(screen, kDownLoadEnd), 1);  // inside the error line only
}

TEST_F(FileMenuTest, AnUnreadableUploadFileIsNotFound) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  tmp.WriteFile("secret.txt", "no\r\n");
  fs::permissions(tmp.Path() / "secret.txt", fs::perms::none);
  // Listed by the selector, since it does not open; picked, it is refused.
  atSelector = [&] { return Pick("secret.txt"); };
  const std::string screen = Menu("U secret.txt\r");
  EXPECT_EQ(Count(screen, kFileNotFound), 1);
  EXPECT_EQ(Sent(), "");
}

TEST_F(FileMenuTest, TheCaptureReachesItsFileOnEveryWayOut) {
  struct Case {
    const char* name;
    bool bySignal;
  };
  for (const Case& c : {Case{"quit.txt", false}, Case{"term.txt", true}}) {
    Menu(std::string("D ") + c.name + "\r");
    ASSERT_TRUE(capture.Open);
    CaptureWriteLine(capture, fakes.console, "kept in the buffer");
    ASSERT_EQ(tmp.ReadFile(c.name), "");
    crtx::ExitRoutine& exits = fakes.exits;
    exits.AddHook([this] { CaptureClose(capture); });
    try {
      if (c.bySignal) {
        exits.InstallSignalHandlers();
        ::raise(SIGTERM);
        exits.CheckSignals();
      } else {
        exits.Exit(0);
      }
      ADD_FAILURE() << "no exit";
    } catch (const crtx::ExitRoutine::ExitCalled& e) {
      EXPECT_EQ(e.code, c.bySignal ? 128 + SIGTERM : 0);
    }
    EXPECT_FALSE(capture.Open);
    EXPECT_EQ(tmp.ReadFile(c.name), "kept in the buffer\r\n") << c.name;
  }
}

}  // namespace
}  // namespace terminal
