#include "fileselect/file_select.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "screen_grid.h"
#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"

namespace fileselect {
namespace {

namespace fs = std::filesystem;
using fileselect_test::ScreenGrid;

constexpr std::string_view kUp = "\x05";
constexpr std::string_view kDown = "\x18";
constexpr std::string_view kRight = "\x04";
constexpr std::string_view kOk = "\r";
constexpr std::string_view kCancel = "\x1b";
constexpr std::string_view kLogDisk = "\x0c";  // Ctrl+L

void Touch(const fs::path& p, std::string_view content = "x\r\n") {
  std::ofstream(p, std::ios::binary) << content;
}

class FileSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fileselect_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern);
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
    exits_.SetTestMode(true);
    drives_ = std::make_unique<dos::Drives>();
    settings_.FileSelectLogDisk = 12;
    selector_ = std::make_unique<FileSelector>(console_, *drives_);
    selector_->SetKeys(SelectorKeysFrom(settings_));
    start_ = Cwd();
    device_.OnWait([this](crtx::FakeConsoleDevice& d) {
      if (steps_.empty()) return;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      d.Type(step());
    });
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  std::string Cwd() const { return std::string(drives_->CurrentDir().View()); }
  std::string InStart(std::string_view rel) const {
    return std::string(dos::JoinPath(start_, rel).View());
  }

  // The cell that holds name in the current listing, or 0.
  int CellOf(std::string_view name) const {
    for (int i = 1; i <= kCells; ++i) {
      if (selector_->Table().Cell(i).Name == name) return i;
    }
    return 0;
  }
  // Keys that move the highlight from where it is to the cell of name.
  std::string KeysTo(std::string_view name) const {
    const int target = CellOf(name);
    EXPECT_NE(target, 0) << name << " is not listed";
    std::string keys;
    for (int i = selector_->Position().I; i != target; i = i % kCells + 1) keys += kRight;
    return keys;
  }
  // Each step runs when the selector waits for a key and types what it returns.
  void Then(std::function<std::string()> step) { steps_.push_back(std::move(step)); }

  std::string Select(std::string_view spec) {
    const SelectedPath chosen = selector_->FileSelect(spec);
    console_.Flush();
    screen_.Feed(device_.Output());
    return std::string(chosen.View());
  }

  fs::path root_;
  fs::path oldCwd_;
  std::string start_;
  dos::FakeClock clock_;
  crtx::FakeConsoleDevice device_{clock_};
  crtx::ExitRoutine exits_;
  crtx::Console console_{device_, clock_, exits_};
  config::TerminalSettings settings_;
  std::unique_ptr<dos::Drives> drives_;
  std::unique_ptr<FileSelector> selector_;
  std::deque<std::function<std::string()>> steps_;
  ScreenGrid screen_;
};

TEST_F(FileSelectTest, AnOpenableNameComesBackUnchangedWithNothingDrawn) {
  Touch(root_ / "notes.txt");
  Touch(root_ / "$$$");
  for (std::string_view spec : {"notes.txt", "NOTES.TXT", "./notes.txt", ""}) {
    EXPECT_EQ(Select(spec), spec);
    EXPECT_EQ(device_.Output(), "") << spec;
    EXPECT_EQ(Cwd(), start_);
  }
}

TEST_F(FileSelectTest, CancelGivesTheEmptyTextAndPutsTheDirectoryBack) {
  fs::create_directory(root_ / "sub");
  Touch(root_ / "sub" / "a.txt");
  std::string during;
  Then([&] { during = Cwd(); return std::string(kCancel); });
  EXPECT_EQ(Select("sub"), "");
  EXPECT_EQ(during, InStart("sub"));
  EXPECT_EQ(Cwd(), start_);
  EXPECT_EQ(fs::current_path(), root_);
  // The selector leaves a clear screen behind.
  EXPECT_EQ(screen_.Text(1, 1, 80), std::string(80, ' '));
}

TEST_F(FileSelectTest, AChoiceInsideEnteredDirectoriesIsItsWholeFullPath) {
  const std::string longName = std::string(120, 'L') + " with blanks.txt";
  fs::create_directories(root_ / "sub" / "deep");
  Touch(root_ / "sub" / "deep" / longName, "payload\r\n");
  Touch(root_ / "sub" / "deep" / "LONGNAME");
  Then([&] { return KeysTo("sub") + std::string(kOk); });
  Then([&] { return KeysTo("deep") + std::string(kOk); });
  Then([&] { return KeysTo(longName) + std::string(kOk); });
  const std::string chosen = Select("");
  EXPECT_EQ(chosen, InStart("sub/deep/" + longName));
  EXPECT_EQ(Cwd(), start_);
  // The path names the file itself, also from the restored directory.
  dos::TextFile f;
  vexal::Text255 line;
  ASSERT_TRUE(f.OpenRead(chosen));
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line.View(), "payload");
}

TEST_F(FileSelectTest, DotListsAgainAndDotDotGoesUp) {
  fs::create_directory(root_ / "sub");
  Touch(root_ / "sub" / "inner.txt");
  Touch(root_ / "outer.txt");
  std::string afterDot, afterDotDot;
  bool innerAfterDot = false, outerAfterDotDot = false;
  Then([&] { return KeysTo(".") + std::string(kOk); });
  Then([&] {
    afterDot = Cwd();
    innerAfterDot = CellOf("inner.txt") != 0;
    return KeysTo("..") + std::string(kOk);
  });
  Then([&] {
    afterDotDot = Cwd();
    outerAfterDotDot = CellOf("outer.txt") != 0;
    return std::string(kCancel);
  });
  Select("sub");
  EXPECT_EQ(afterDot, InStart("sub"));
  EXPECT_TRUE(innerAfterDot);
  EXPECT_EQ(afterDotDot, start_);
  EXPECT_TRUE(outerAfterDotDot);
  EXPECT_EQ(Cwd(), start_);
}

TEST_F(FileSelectTest, ListsAtMostAHundredAndBlanksWhatALaterListingDoesNotFill) {
  fs::create_directory(root_ / "many");
  fs::create_directory(root_ / "few");
  for (int i = 0; i < 130; ++i) Touch(root_ / "many" / ("m" + std::to_string(i)));
  for (int i = 0; i < 97; ++i) Touch(root_ / "few" / ("f" + std::to_string(i)));  // + "." and ".."

  Then([] { return std::string(kCancel); });
  Select("many");
  std::set<std::string> names;
  for (int i = 1; i <= kCells; ++i) names.insert(std::string(selector_->Table().Cell(i).Name.View()));
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(names.count(std::string(kBlankName)), 0u);

  device_.ClearOutput();
  screen_ = ScreenGrid();
  Then([] { return std::string(kCancel); });
  Select("few");
  EXPECT_NE(selector_->Table().Cell(99).Name, kBlankName);
  EXPECT_EQ(selector_->Table().Cell(100).Name, kBlankName);
  EXPECT_EQ(selector_->Table().Cell(100).Attr, 0);
}

TEST_F(FileSelectTest, AMoveRewritesOnlyTwoCellsAndTheTopLine) {
  for (std::string_view n : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "eps.txt", "zeta.txt"}) {
    Touch(root_ / n);
  }
  std::size_t mark = 0;
  std::string moveBytes;
  ScreenGrid afterMove;
  Then([&] {
    mark = device_.Output().size();
    return std::string(kDown);
  });
  Then([&] {
    moveBytes = device_.Output().substr(mark);
    afterMove.Feed(device_.Output());
    return std::string(kCancel);
  });
  Select("");
  ScreenGrid move;
  move.Feed(moveBytes);
  // The cursor starts on alpha.txt, cell 3 after "." and "..": Down is cell 8.
  const std::vector<std::pair<int, int>> expected = {{33, 2}, {33, 3}, {1, 1}};
  EXPECT_EQ(move.Gotos(), expected);
  EXPECT_FALSE(afterMove.Reverse(33, 2));
  EXPECT_TRUE(afterMove.Reverse(33, 3));
  EXPECT_TRUE(afterMove.Reverse(44, 3));
  EXPECT_FALSE(afterMove.Reverse(45, 3));
  const std::string sixth(selector_->Table().Cell(8).Name.View());
  EXPECT_EQ(afterMove.Text(1, 1, 12 + static_cast<int>(InStart(sixth).size())),
            std::string(kThisFileLabel) + InStart(sixth));
  std::cout << "[ bytes ] first screen " << mark << ", one cursor move " << moveBytes.size() << "\n";
}

TEST_F(FileSelectTest, TheLetterFormsOfAKeyMoveAndOnlyExactCodesEnd) {
  Touch(root_ / "a.txt");
  std::vector<int> cells;
  auto record = [&](std::string keys) {
    return [&, keys] {
      cells.push_back(selector_->Position().I);
      return keys;
    };
  };
  Then(record("x"));           // down
  Then(record("E"));           // up
  Then(record("e"));           // up, wrapping to the bottom row
  Then(record("M"));           // CR + 64: not Ok
  Then(record(std::string(kCancel)));
  EXPECT_EQ(Select(""), "");
  // From a.txt, cell 3 after "." and "..".
  EXPECT_EQ(cells, (std::vector<int>{3, 8, 3, 98, 98}));
}

TEST_F(FileSelectTest, KeyHelpShowsTheConfiguredKeys) {
  struct Case {
    std::uint8_t logDisk;
    std::string help;
  };
  const Case cases[] = {
      {12, "Cursor Key  Up:^E Down:^X Left:^S Right:^D LogDisk:^L Ok:CR Cancel:ESC"},
      {config::kNoKey, "Cursor Key  Up:^E Down:^X Left:^S Right:^D LogDisk:^- Ok:CR Cancel:ESC"},
  };
  for (const Case& c : cases) {
    settings_.FileSelectLogDisk = c.logDisk;
    selector_->SetKeys(SelectorKeysFrom(settings_));
    device_.ClearOutput();
    // The selector leaves a clear screen, so read row 24 while it runs.
    std::string help;
    Then([&] {
      ScreenGrid g;
      g.Feed(device_.Output());
      help = g.Text(1, 24, 80);
      return std::string(kCancel);
    });
    Select("");
    EXPECT_EQ(help, c.help + std::string(80 - c.help.size(), ' '));
  }
}

TEST_F(FileSelectTest, ListingPatterns) {
  fs::create_directories(root_ / "sub");
  Touch(root_ / "sub" / "in-sub.txt");
  struct Case {
    std::string spec;
    std::string listed;
  };
  const Case cases[] = {
      {"sub", InStart("sub")},
      {"sub/", InStart("sub")},
      {"sub\\", InStart("sub")},
      {"sub\\*.*", InStart("sub")},
      {"SUB", InStart("sub")},
      {(root_ / "sub").string(), InStart("sub")},  // a host path, no drive letter
      {"missing", start_},
      {"sub/missing", start_},
      {"", start_},
      {"C:", "C:/"},
      {"C:/", "C:/"},
      {"sub//", InStart("sub")},        // a doubled separator names the same directory
      {"sub\\\\*.*", InStart("sub")},
      {"Q:", start_},                   // a drive that does not exist
      {"Q:\\NOTHERE.TXT", start_},
  };
  for (const Case& c : cases) {
    std::string during;
    bool dotDot = true;
    Then([&] {
      during = Cwd();
      dotDot = CellOf("..") != 0;
      return std::string(kCancel);
    });
    Select(c.spec);
    EXPECT_EQ(during, c.listed) << c.spec;
    // A root lists neither "." nor "..".
    EXPECT_EQ(dotDot, c.listed != "C:/") << c.spec;
    EXPECT_EQ(Cwd(), start_) << c.spec;
  }
}

TEST_F(FileSelectTest, AChoiceFromAHostPathPatternIsInThatDirectory) {
  fs::create_directories(root_ / "sub");
  Touch(root_ / "sub" / "in-sub.txt");
  Then([&] { return KeysTo("in-sub.txt") + std::string(kOk); });
  EXPECT_EQ(Select((root_ / "sub").string()), InStart("sub/in-sub.txt"));
}

TEST_F(FileSelectTest, LogDiskToAMissingDriveRingsAndListsTheSameDirectory) {
  ASSERT_FALSE(drives_->HasDrive('Q'));
  for (std::string answer : {"q", "", "Q:"}) {
    device_.ClearOutput();
    const std::uint64_t before = clock_.MonotonicMs();
    std::string during;
    Then([&] { return std::string(kLogDisk) + answer + "\r"; });
    Then([&] {
      during = Cwd();
      return std::string(kCancel);
    });
    ScreenGrid grid;
    Select("");
    grid.Feed(device_.Output());
    EXPECT_EQ(grid.Bells(), 1) << answer;
    EXPECT_NE(device_.Output().find(kNotDisk), std::string::npos);
    EXPECT_GE(clock_.MonotonicMs() - before, kNotDiskPauseMs);
    EXPECT_EQ(during, start_);
  }
}

TEST_F(FileSelectTest, LogDiskChangesTheDriveUntilTheSelectorEnds) {
  if (!drives_->HasDrive('H') || drives_->RootOf('H') == drives_->RootOf('C')) {
    GTEST_SKIP() << "no home drive apart from C:";
  }
  std::string during;
  std::string boxRow;
  Then([&] { return std::string(kLogDisk) + "h\r"; });
  Then([&] {
    during = Cwd();
    ScreenGrid g;
    g.Feed(device_.Output());
    boxRow = g.Text(30, 22, 20);
    return std::string(kCancel);
  });
  Select("");
  EXPECT_EQ(during.substr(0, 2), "H:");
  EXPECT_EQ(boxRow, std::string(20, ' '));  // the box is gone again
  EXPECT_EQ(Cwd(), start_);
}

TEST_F(FileSelectTest, ADirectoryRemovedWhileShownIsNotEntered) {
  fs::create_directory(root_ / "gone");
  Touch(root_ / "stays.txt");
  std::string during;
  bool goneListed = true;
  Then([&] {
    const std::string keys = KeysTo("gone") + std::string(kOk);
    fs::remove(root_ / "gone");
    return keys;
  });
  Then([&] {
    during = Cwd();
    goneListed = CellOf("gone") != 0;
    return std::string(kCancel);
  });
  Select("");
  EXPECT_EQ(during, start_);
  EXPECT_FALSE(goneListed);
  EXPECT_EQ(screen_.Bells(), 1);
}

TEST_F(FileSelectTest, ASavedDirectoryRemovedMeanwhileFallsBackToItsParent) {
  fs::create_directory(root_ / "sub");
  ASSERT_TRUE(drives_->ChangeDir("sub"));
  Then([&] {
    fs::remove(root_ / "sub");
    return std::string(kCancel);
  });
  Select("..");
  EXPECT_EQ(Cwd(), start_);
}

TEST_F(FileSelectTest, OkOnABlankCellReturnsAPathNoFileHas) {
  Then([] { return std::string(kUp) + std::string(kOk); });  // cell 96, empty
  const std::string chosen = Select("");
  EXPECT_EQ(chosen, InStart(kBlankName));
  dos::TextFile f;
  EXPECT_FALSE(f.OpenRead(chosen));
}

TEST_F(FileSelectTest, AFileThatCannotBeReadIsListedNotReturnedAtOnce) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  Touch(root_ / "secret.txt");
  fs::permissions(root_ / "secret.txt", fs::perms::none);
  std::string during;
  Then([&] {
    during = Cwd();
    return KeysTo("secret.txt") + std::string(kOk);
  });
  EXPECT_EQ(Select("secret.txt"), InStart("secret.txt"));
  EXPECT_EQ(during, start_);
}

}  // namespace
}  // namespace fileselect
