// The file selector of the built terminal, opened from the FILE menu and read
// off the screen: the grid, the top line and the key help, the highlight as
// it moves, a directory entered, a drive changed, and the way back out with
// the terminal's directory as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"

namespace e2e {
namespace {

constexpr std::string_view kFilePrompt = "FILE: U,D,C,T,Help >";
constexpr std::string_view kKeyHelp =
    "Cursor Key  Up:^E Down:^X Left:^S Right:^D LogDisk:^L Ok:CR Cancel:ESC";
constexpr std::string_view kThisFile = "This File : ";
constexpr int kCells = 100;
constexpr int kCellWidth = 12;
// The listing of text/: "." and "..", then the names in order; the cursor
// starts on the first file.
constexpr int kFirstFileCell = 3;

int CellRow(int cell) { return (cell - 1) / 5 + 2; }
int CellColumn(int cell) { return (cell - 1) % 5 * 16 + 1; }

class SelectorScreen : public testing::Test {
 protected:
  // text/ holds two files and a directory; top.txt lies only in the
  // terminal's own directory, so it is found by name only from there.
  void SetUp() override {
    std::filesystem::create_directories(dir.File("text/sub"));
    dir.Write("text/a.txt", "alpha\r\n");
    dir.Write("text/b.txt", "bravo\r\n");
    dir.Write("text/sub/inner.txt", "inner\r\n");
    dir.Write("top.txt", "top\r\n");
    std::filesystem::create_directories(home.File("radio"));
    home.Write("homefile.txt", "home\r\n");
    dir.Write("VEXAL.CFG",
              DosText({"TextDir:text/", "FileSelectUp:Ctrl+E", "FileSelectDown:Ctrl+X",
                       "FileSelectLeft:Ctrl+S", "FileSelectRight:Ctrl+D",
                       "FileSelectLogDisk:Ctrl+L", "StartParamSet:ON", "ECHO OFF", "*** END"}));
    Launch launch = VexalLaunch(
        dir, {"1"}, "sim:--rate=0,--dir=" + station.Path() + ",--log=" + LogPath());
    launch.env.push_back("HOME=" + home.Path());
    launch.env.push_back("VEXAL_DRIVES");
    ASSERT_TRUE(screen.Start(launch));
    ASSERT_TRUE(screen.WaitForText("cmd:"));
    screen.Type("C REMOTE\r");
    ASSERT_TRUE(screen.WaitForText("REMOTE here, a simulated station."));
  }

  std::string LogPath() const { return station.File("tncsim.log"); }
  // The selector shows paths with the drive letter of the root drive.
  std::string Shown(const std::string& hostPath) const { return "C:" + hostPath; }

  void OpenSelector() {
    screen.Type(keys::kEsc);
    ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
    screen.Type("F\r");
    ASSERT_TRUE(screen.WaitForText(kFilePrompt));
    screen.Type("U\r");
    ASSERT_TRUE(screen.WaitForText(kKeyHelp, At(24, 1)));
  }

  std::string CellText(int cell) const {
    std::string row = screen.Row(CellRow(cell));
    row.resize(80, ' ');
    return row.substr(static_cast<std::size_t>(CellColumn(cell) - 1), kCellWidth);
  }
  std::string Trimmed(std::string text) const {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Cell number by shown text, for the filled cells; checks that every
  // other cell is blank.
  std::map<std::string, int> Cells() const {
    std::map<std::string, int> cells;
    for (int cell = 1; cell <= kCells; ++cell) {
      const std::string text = Trimmed(CellText(cell));
      if (!text.empty()) cells[text] = cell;
    }
    return cells;
  }
  testing::AssertionResult WaitForCell(const std::string& text) {
    return screen.WaitUntil([&] { return Cells().count(text) == 1; }, "cell " + text);
  }
  testing::AssertionResult WaitForHighlight(int cell) {
    return screen.WaitUntil(
        [&] { return screen.IsReverse(CellRow(cell), CellColumn(cell) + kCellWidth - 1); },
        "highlight on cell " + std::to_string(cell));
  }
  // What the top line shows for a cell's entry, listed in `listed`.
  std::string TopLineFor(const std::string& shown, const std::string& listed) const {
    std::string name = shown;
    if (name.rfind("< ", 0) == 0) name = name.substr(2, name.size() - 4);
    if (name == ".") return std::string(kThisFile) + Shown(listed);
    if (name == "..") return std::string(kThisFile) + Shown(std::filesystem::path(listed).parent_path().string());
    return std::string(kThisFile) + Shown(listed + "/" + name);
  }
  void MoveTo(int cell) {
    for (int i = kFirstFileCell; i < cell; ++i) screen.Type(keys::kRight);
    ASSERT_TRUE(WaitForHighlight(cell));
  }
  // A name that exists only in the terminal's directory uploads without the
  // selector only when that directory is current again.
  void ExpectDirectoryRestored() {
    ASSERT_TRUE(screen.WaitForText(kFilePrompt));
    EXPECT_FALSE(screen.Contains(kKeyHelp)) << screen.Report();
    screen.Type("U top.txt\r");
    ASSERT_TRUE(screen.WaitForText("FileName : top.txt"));
    ASSERT_TRUE(screen.WaitForText("Up Load End ..."));
    ASSERT_TRUE(screen.WaitForFileText(LogPath(), "station-line top\n"));
  }
  void Quit() {
    ASSERT_TRUE(screen.WaitForText(kFilePrompt));
    screen.Type("C\r");
    ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
    screen.Type("q\r");
    ASSERT_TRUE(screen.WaitForExit());
    EXPECT_EQ(screen.ExitCode(), 0);
  }

  TempDir dir;
  TempDir station;
  TempDir home;
  ScreenSession screen;
};

TEST_F(SelectorScreen, DrawsTheListingAndMovesTheHighlight) {
  OpenSelector();
  const std::string textDir = dir.File("text");
  ASSERT_TRUE(WaitForCell("a.txt"));
  // "." and ".." first, then the names in order, directories among them.
  const std::map<std::string, int> expected = {
      {"< . >", 1}, {"< .. >", 2}, {"a.txt", 3}, {"b.txt", 4}, {"< sub >", 5}};
  ASSERT_TRUE(screen.WaitUntil([&] { return Cells() == expected; }, "the listing in order"));
  // The cursor starts on the first file, and the top line names it.
  ASSERT_TRUE(WaitForHighlight(kFirstFileCell));
  EXPECT_EQ(screen.Row(1), TopLineFor("a.txt", textDir)) << screen.Report();
  EXPECT_FALSE(screen.IsReverse(2, 1));
  EXPECT_FALSE(screen.IsReverse(2, 49));

  // Right: the next cell, and the top line names its entry.
  screen.Type(keys::kRight);
  ASSERT_TRUE(WaitForHighlight(4));
  EXPECT_FALSE(screen.IsReverse(2, 33 + kCellWidth - 1)) << screen.Report();
  ASSERT_TRUE(screen.WaitForText(TopLineFor("b.txt", textDir), At(1, 1)));
  // The old cell is drawn again as it was.
  EXPECT_EQ(Trimmed(CellText(kFirstFileCell)), "a.txt");

  // Left to cell 1, and once more wraps to cell 100 in the bottom right corner.
  for (int cell = 3; cell >= 1; --cell) {
    screen.Type(keys::kLeft);
    ASSERT_TRUE(WaitForHighlight(cell));
  }
  screen.Type(keys::kLeft);
  ASSERT_TRUE(WaitForHighlight(100));
  EXPECT_FALSE(screen.IsReverse(2, 1)) << screen.Report();
  EXPECT_TRUE(screen.IsReverse(21, 65));
  // Down from cell 100 wraps to the top of its column, cell 5.
  screen.Type(keys::kDown);
  ASSERT_TRUE(WaitForHighlight(5));
  EXPECT_FALSE(screen.IsReverse(21, 65)) << screen.Report();
  EXPECT_TRUE(screen.Contains(kKeyHelp, At(24, 1)));

  screen.Type(keys::kEsc);
  ExpectDirectoryRestored();
  Quit();
}

TEST_F(SelectorScreen, OkOnADirectoryListsItAndCancelRestoresTheDirectory) {
  OpenSelector();
  ASSERT_TRUE(WaitForCell("< sub >"));
  MoveTo(Cells().at("< sub >"));
  ASSERT_TRUE(screen.WaitForText(std::string(kThisFile) + Shown(dir.File("text/sub")), At(1, 1)));
  screen.Type(keys::kCr);
  ASSERT_TRUE(WaitForCell("inner.txt"));
  ASSERT_TRUE(screen.WaitUntil([&] { return Cells().size() == 3; }, "three cells"));
  // The highlight is drawn after the grid, which the screen may show alone
  // (or half drawn over the old one) for a moment: it is waited for.
  ASSERT_TRUE(WaitForHighlight(kFirstFileCell));
  const std::map<std::string, int> cells = Cells();
  EXPECT_EQ(cells.count("< . >"), 1u) << screen.Report();
  EXPECT_EQ(cells.count("< .. >"), 1u) << screen.Report();
  // The cursor starts again on the first file, and the grid of the old
  // listing is gone.
  EXPECT_EQ(Cells().at("inner.txt"), kFirstFileCell) << screen.Report();
  ASSERT_TRUE(WaitForHighlight(kFirstFileCell));
  EXPECT_FALSE(screen.Contains("a.txt")) << screen.Report();
  EXPECT_TRUE(screen.Contains(kKeyHelp, At(24, 1)));

  screen.Type(keys::kEsc);
  ExpectDirectoryRestored();
  Quit();
}

TEST_F(SelectorScreen, OkOnAFileSendsItUnderItsFullPath) {
  OpenSelector();
  ASSERT_TRUE(WaitForCell("b.txt"));
  MoveTo(Cells().at("b.txt"));
  screen.Type(keys::kCr);
  ASSERT_TRUE(screen.WaitForText("FileName : " + Shown(dir.File("text/b.txt"))));
  ASSERT_TRUE(screen.WaitForText("Up Load End ..."));
  ASSERT_TRUE(screen.WaitForFileText(LogPath(), "station-line bravo\n"));
  ExpectDirectoryRestored();
  Quit();
}

TEST_F(SelectorScreen, LogDiskRefusesAMissingDriveAndChangesToAKnownOne) {
  OpenSelector();
  ASSERT_TRUE(WaitForCell("a.txt"));
  screen.Type(keys::Ctrl('L'));
  ASSERT_TRUE(screen.WaitForText("+------------------+", At(21, 30)));
  ASSERT_TRUE(screen.WaitForText("| Log Disk :       |", At(22, 30)));
  ASSERT_TRUE(screen.WaitForText("+------------------+", At(23, 30)));
  screen.Type("q\r");
  ASSERT_TRUE(screen.WaitForText("Not Disk !!! ", At(22, 32)));
  EXPECT_NE(screen.Raw().find("\x07"), std::string::npos) << screen.Report();
  // After the pause the box goes and the same directory is listed again.
  ASSERT_TRUE(screen.WaitForNoText("Not Disk"));
  ASSERT_TRUE(screen.WaitForNoText("Log Disk"));
  ASSERT_TRUE(WaitForCell("a.txt"));
  ASSERT_TRUE(WaitForHighlight(kFirstFileCell));
  EXPECT_TRUE(screen.Contains(kKeyHelp, At(24, 1)));

  // H: is the home directory: its root is listed, with the drive's letter.
  screen.Type(keys::Ctrl('L'));
  ASSERT_TRUE(screen.WaitForText("| Log Disk :       |", At(22, 30)));
  screen.Type("h\r");
  ASSERT_TRUE(WaitForCell("homefile.txt"));
  // The root has no "." and "..": the first file is cell 1.
  ASSERT_TRUE(WaitForHighlight(1));
  EXPECT_EQ(Cells().count("< radio >"), 1u) << screen.Report();
  EXPECT_FALSE(screen.Contains("a.txt")) << screen.Report();
  ASSERT_TRUE(screen.WaitForText(std::string(kThisFile) + "H:/", At(1, 1)));

  screen.Type(keys::kEsc);
  ExpectDirectoryRestored();
  Quit();
}

}  // namespace
}  // namespace e2e
