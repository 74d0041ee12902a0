#include "platform/dos/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dos/drives.h"
#include "temp_dir.h"

namespace dos {
namespace {

TEST(SplitPath, DirectoryKeepsItsSeparatorOrDrive) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } const cases[] = {
      {"H:/radio/log.txt", "H:/radio/", "log.txt", ".txt"},
      {"C:\\VEXAL\\*.*", "C:\\VEXAL\\", "*.*", ".*"},
      {"H:notes", "H:", "notes", ""},
      {"H:", "H:", "", ""},
      {"C:/", "C:/", "", ""},
      {"plain.tar.gz", "", "plain.tar.gz", ".gz"},
      {"/abs/..", "/abs/", "..", ""},
      {"dir/.", "dir/", ".", ""},
      {"a/b\\c", "a/b\\", "c", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SplitParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.Directory, c.directory) << c.path;
    EXPECT_EQ(parts.Name, c.name) << c.path;
    EXPECT_EQ(parts.Extension, c.extension) << c.path;
  }
}

TEST(JoinPath, OneSeparatorBetween) {
  EXPECT_EQ(JoinPath("H:/radio", "log.txt"), "H:/radio/log.txt");
  EXPECT_EQ(JoinPath("H:/radio/", "log.txt"), "H:/radio/log.txt");
  EXPECT_EQ(JoinPath("C:\\VEXAL\\", "*.*"), "C:\\VEXAL\\*.*");
  EXPECT_EQ(JoinPath("H:", "log.txt"), "H:log.txt");
  EXPECT_EQ(JoinPath("", "log.txt"), "log.txt");
  EXPECT_EQ(JoinPath(std::string(250, 'd'), "long.txt").Length(), 255u);
}

class FullPathTest : public ::testing::Test {
 protected:
  FullPathTest() {
    dir_.MakeDir("home/radio/logs");
    dir_.MakeDir("data/in");
    DriveTable table;
    table.Set('C', "/");
    table.Set('H', dir_ / "home");
    table.Set('D', dir_ / "data");
    EXPECT_EQ(::chdir((dir_ / "home/radio").c_str()), 0);
    drives_.emplace(table);
  }
  dos_test::TempDir dir_;
  std::optional<Drives> drives_;
};

TEST_F(FullPathTest, ExpandsAgainstTheCurrentDriveAndDirectory) {
  ASSERT_TRUE(drives_->ChangeDir("D:/in"));
  ASSERT_TRUE(drives_->ChangeDrive('H'));
  struct Case {
    const char* name;
    const char* full;
  } const cases[] = {
      {"log.txt", "H:/radio/log.txt"},
      {"logs\\a.txt", "H:/radio/logs/a.txt"},
      {".", "H:/radio"},
      {"..", "H:/"},
      {"../..", "H:/"},  // never above the drive's root
      {"./logs//x/../y.txt", "H:/radio/logs/y.txt"},
      {"\\\\", "C:/"},                    // a rooted name without a drive is a host path
      {"H:/", "H:/"},
      {"h:\\Other\\F.TXT", "H:/Other/F.TXT"},  // case and missing names kept
      {"H:sub", "H:/radio/sub"},
      {"D:", "D:/in"},                   // the other drive's own directory
      {"D:x.bin", "D:/in/x.bin"},
      {"D:\\", "D:/"},
      {"*.*", "H:/radio/*.*"},
      {"C://*.*", "C:/*.*"},
  };
  for (const Case& c : cases) {
    PathText full;
    EXPECT_TRUE(FullPath(*drives_, c.name, full)) << c.name;
    EXPECT_EQ(full.View(), c.full) << c.name;
  }
  // C: holds the start directory too, so it started there.
  EXPECT_EQ(FullPath(*drives_, "C:").View(), "C:" + dir_.Path() + "/home/radio");
}

TEST_F(FullPathTest, HostPathsAreNamedOnTheirDrive) {
  // On the current drive when it holds them, else on the drive with the
  // longest root that does.
  EXPECT_EQ(FullPath(*drives_, dir_ / "home/radio/logs").View(), "H:/radio/logs");
  EXPECT_EQ(FullPath(*drives_, dir_ / "data/in/../in").View(), "D:/in");
  EXPECT_EQ(FullPath(*drives_, "/etc/passwd").View(), "C:/etc/passwd");
  ASSERT_TRUE(drives_->ChangeDrive('C'));
  EXPECT_EQ(FullPath(*drives_, dir_ / "home").View(), "C:" + dir_.Path() + "/home");
}

TEST_F(FullPathTest, FailsForMissingDriveOrTooLong) {
  PathText full;
  EXPECT_FALSE(FullPath(*drives_, "Q:/x", full));
  EXPECT_FALSE(FullPath(*drives_, std::string(300, 'n'), full));
  EXPECT_EQ(FullPath(*drives_, "Q:x").View(), "");
}

TEST(ResolveCase, EachComponentFoundOrTheNameRefused) {
  dos_test::TempDir dir;
  dir.WriteFile("Mixed/Inner/File.Txt", "");
  dir.WriteFile("exact/FILE.TXT", "");
  dir.WriteFile("exact/file.txt", "");
  HostPath out;
  ASSERT_TRUE(ResolveCase(dir / "MIXED/inner/FILE.TXT", out, CaseMode::kAllMustExist));
  EXPECT_EQ(out.View(), dir / "Mixed/Inner/File.Txt");
  ASSERT_TRUE(ResolveCase(dir / "exact/file.txt", out, CaseMode::kAllMustExist));
  EXPECT_EQ(out.View(), dir / "exact/file.txt");  // an exact name wins
  ASSERT_TRUE(ResolveCase(dir / "MIXED/INNER/New.Txt", out, CaseMode::kLastMayBeMissing));
  EXPECT_EQ(out.View(), dir / "Mixed/Inner/New.Txt");

  EXPECT_FALSE(ResolveCase(dir / "MIXED/INNER/New.Txt", out, CaseMode::kAllMustExist));
  EXPECT_FALSE(ResolveCase(dir / "NONE/File.Txt", out, CaseMode::kLastMayBeMissing));
  EXPECT_FALSE(ResolveCase("", out, CaseMode::kLastMayBeMissing));
}

}  // namespace
}  // namespace dos
