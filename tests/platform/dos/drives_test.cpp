#include "platform/dos/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/dos/free_space.h"
#include "temp_dir.h"

namespace dos {
namespace {

std::string Cwd() { return std::filesystem::current_path().string(); }

class DrivesTest : public ::testing::Test {
 protected:
  DrivesTest() {
    dir_.MakeDir("home/Radio/Logs");
    dir_.MakeDir("data/in");
    table_.Set('C', "/");
    table_.Set('H', dir_ / "home");
    table_.Set('D', dir_ / "data");
  }
  Drives& StartIn(const std::string& where) {
    EXPECT_EQ(::chdir(where.c_str()), 0);
    drives_.emplace(table_);
    return *drives_;
  }
  dos_test::TempDir dir_;
  DriveTable table_;
  std::optional<Drives> drives_;
};

TEST_F(DrivesTest, StartsOnTheDriveWithTheLongestRootHoldingTheDirectory) {
  Drives& drives = StartIn(dir_ / "home/Radio");
  EXPECT_EQ(drives.CurrentDrive(), 'H');
  EXPECT_EQ(drives.CurrentDir().View(), "H:/Radio");
  EXPECT_EQ(drives.CurrentDir('C').View(), "C:" + dir_.Path() + "/home/Radio");
  EXPECT_EQ(drives.CurrentDir('D').View(), "D:/");
  EXPECT_EQ(drives.CurrentDir('Q').View(), "");
  EXPECT_EQ(Cwd(), dir_ / "home/Radio");
}

TEST_F(DrivesTest, EachDriveKeepsItsDirectoryAndTheProcessFollows) {
  Drives& drives = StartIn(dir_ / "home");
  ASSERT_TRUE(drives.ChangeDir("radio\\LOGS"));  // found without regard to case
  EXPECT_EQ(drives.CurrentDir().View(), "H:/Radio/Logs");
  EXPECT_EQ(Cwd(), dir_ / "home/Radio/Logs");

  ASSERT_TRUE(drives.ChangeDrive('d'));
  EXPECT_EQ(drives.CurrentDir().View(), "D:/");
  EXPECT_EQ(Cwd(), dir_ / "data");
  ASSERT_TRUE(drives.ChangeDir("in"));
  ASSERT_TRUE(drives.ChangeDrive("H:"));
  EXPECT_EQ(Cwd(), dir_ / "home/Radio/Logs");
  EXPECT_EQ(drives.CurrentDir('D').View(), "D:/in");

  // A path with a drive changes that drive's directory and makes it current.
  ASSERT_TRUE(drives.ChangeDir("D:\\"));
  EXPECT_EQ(drives.CurrentDrive(), 'D');
  EXPECT_EQ(drives.CurrentDir().View(), "D:/");
  EXPECT_EQ(drives.CurrentDir('H').View(), "H:/Radio/Logs");

  // Absolute on the current drive, and up to (never past) the root.
  ASSERT_TRUE(drives.ChangeDir("H:/Radio"));
  ASSERT_TRUE(drives.ChangeDir(".."));
  EXPECT_EQ(drives.CurrentDir().View(), "H:/");
  ASSERT_TRUE(drives.ChangeDir(".."));
  EXPECT_EQ(drives.CurrentDir().View(), "H:/");
  EXPECT_EQ(Cwd(), dir_ / "home");
}

TEST_F(DrivesTest, FailedChangesLeaveEverythingAsItWas) {
  Drives& drives = StartIn(dir_ / "home/Radio");
  dir_.WriteFile("home/Radio/file.txt", "");
  for (const char* bad : {"missing", "file.txt", "Q:/", "", "D:/in/none"}) {
    EXPECT_FALSE(drives.ChangeDir(bad)) << bad;
  }
  EXPECT_FALSE(drives.ChangeDrive('Q'));
  EXPECT_FALSE(drives.ChangeDrive(':'));
  EXPECT_FALSE(drives.ChangeDrive(":"));   // an empty answer with its colon
  EXPECT_FALSE(drives.ChangeDrive("D"));
  EXPECT_FALSE(drives.ChangeDrive("D:/"));
  EXPECT_EQ(drives.CurrentDrive(), 'H');
  EXPECT_EQ(drives.CurrentDir().View(), "H:/Radio");
  EXPECT_EQ(drives.CurrentDir('D').View(), "D:/");
  EXPECT_EQ(Cwd(), dir_ / "home/Radio");
}

TEST_F(DrivesTest, DriveWhoseDirectoryVanishedGoesBackToItsRoot) {
  Drives& drives = StartIn(dir_ / "home");
  ASSERT_TRUE(drives.ChangeDir("D:/in"));
  ASSERT_TRUE(drives.ChangeDrive('H'));
  std::filesystem::remove(dir_ / "data/in");
  ASSERT_TRUE(drives.ChangeDrive('D'));
  EXPECT_EQ(drives.CurrentDir().View(), "D:/");
  EXPECT_EQ(Cwd(), dir_ / "data");
}

TEST_F(DrivesTest, StartOutsideEveryDriveGoesToTheFirstRoot) {
  DriveTable small;
  small.Set('D', dir_ / "data");
  small.Set('H', dir_ / "home");
  ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  Drives drives(small);
  EXPECT_EQ(drives.CurrentDrive(), 'D');
  EXPECT_EQ(drives.CurrentDir().View(), "D:/");
  EXPECT_EQ(Cwd(), dir_ / "data");
  EXPECT_FALSE(drives.ChangeDir(dir_.Path()));  // a host directory no drive names
  EXPECT_FALSE(drives.ChangeDrive('C'));
}

TEST(DriveTable, EnvironmentGivesHostRootHomeAndTheListedDrives) {
  dos_test::TempDir dir;
  dir.MakeDir("home");
  dir.MakeDir("data");
  dir.MakeDir("srv");
  std::string list = "  d:" + dir.Path() + "/data\tE:" + dir.Path() + "/srv C:" + dir.Path() +
                     " F:relative G:" + dir.Path() + "/missing";
  dos_test::ScopedEnv home("HOME", (dir / "home").c_str());
  dos_test::ScopedEnv drives("VEXAL_DRIVES", list.c_str());
  DriveTable table = DriveTable::FromEnvironment();
  EXPECT_EQ(table.RootOf('C'), "/");  // always the host's root
  EXPECT_EQ(table.RootOf('H'), dir / "home");
  EXPECT_EQ(table.RootOf('D'), dir / "data");
  EXPECT_EQ(table.RootOf('e'), dir / "srv");
  EXPECT_EQ(table.RootOf('F'), "");
  EXPECT_EQ(table.RootOf('G'), "");
  EXPECT_EQ(table.RootOf('A'), "");
  EXPECT_EQ(table.RootOf('1'), "");
}

TEST(DriveTable, NoHomeMeansNoHomeDrive) {
  dos_test::ScopedEnv home("HOME", nullptr);
  dos_test::ScopedEnv drives("VEXAL_DRIVES", nullptr);
  DriveTable table = DriveTable::FromEnvironment();
  EXPECT_EQ(table.RootOf('H'), "");
  EXPECT_EQ(table.RootOf('C'), "/");
}

TEST_F(DrivesTest, FreeSpaceOfPresentDrivesOnly) {
  Drives& drives = StartIn(dir_ / "home");
  EXPECT_GE(FreeBytes(drives), 0);
  EXPECT_GE(FreeBytes(drives, 'D'), 0);
  EXPECT_EQ(FreeBytes(drives, 'Q'), -1);
}

}  // namespace
}  // namespace dos
