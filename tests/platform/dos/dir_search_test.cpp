#include "platform/dos/dir_search.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "temp_dir.h"

namespace dos {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

TEST(WildcardMatch, DosPatternsWithoutCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } const cases[] = {
      {"*.*", "readme.txt", true},     {"*.*", "README", true},  // no dot: still every name
      {"*.*", "archive.tar.gz", true}, {"*.*", ".", true},
      {"*.*", "..", true},             {"*", "Makefile", true},
      {"*.TXT", "notes.txt", true},    {"*.txt", "NOTES.TXT", true},
      {"*.txt", "notes.txt.bak", false}, {"*.txt", "txt", false},
      {"LOG?.*", "log1.txt", true},    {"LOG?.*", "log1", true},
      {"LOG?.*", "log12.txt", false},  {"LOG?.*", "log", false},
      {"?", "a", true},                {"?", "", false},
      {"a*b*c", "aXXbYYc", true},      {"a*b*c", "aXXbYY", false},
      {"*b", "abab", true},            {"vexal.cfg", "VEXAL.CFG", true},
      {"vexal.cfg", "vexal.cfgx", false}, {"", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

class DirSearchTest : public ::testing::Test {
 protected:
  DirSearchTest() {
    table_.Set('C', "/");
    table_.Set('H', dir_.Path());
    EXPECT_EQ(::chdir(dir_.Path().c_str()), 0);
    drives_.emplace(table_);
  }

  // Every entry of a search, name to attribute.
  std::map<std::string, int> List(const std::string& pattern, std::uint8_t mask) {
    std::map<std::string, int> found;
    DirSearch search(*drives_);
    DirEntry entry;
    for (bool more = search.First(pattern, mask, entry); more; more = search.Next(entry)) {
      found[std::string(entry.Name.View())] = entry.Attr;
    }
    return found;
  }

  dos_test::TempDir dir_;
  DriveTable table_;
  std::optional<Drives> drives_;
};

TEST_F(DirSearchTest, AttributesAndTheMaskAsOnDos) {
  dir_.WriteFile("top/plain.txt", "12345");
  dir_.WriteFile("top/.hidden", "");
  dir_.MakeDir("top/sub");
  dir_.MakeDir("top/.git");
  ::symlink("nowhere", (dir_ / "top/dangling").c_str());
  ::mkfifo((dir_ / "top/pipe").c_str(), 0600);

  const std::map<std::string, int> all = {
      {".", 0x10}, {"..", 0x10},     {"plain.txt", 0x20}, {".hidden", 0x22},
      {"sub", 0x10}, {".git", 0x12}, {"dangling", 0x04},  {"pipe", 0x04},
  };
  struct Case {
    std::uint8_t mask;
    std::vector<std::string> names;
  } const cases[] = {
      {0x00, {"plain.txt"}},
      {0x01, {"plain.txt"}},
      {0x20, {"plain.txt"}},
      {0x31, {".", "..", "plain.txt", "sub"}},  // the file selector's mask
      {0x02, {"plain.txt", ".hidden"}},
      {0x04, {"plain.txt", "dangling", "pipe"}},
      {0x12, {".", "..", "plain.txt", ".hidden", "sub", ".git"}},
      {0x3F, {".", "..", "plain.txt", ".hidden", "sub", ".git", "dangling", "pipe"}},
  };
  for (const Case& c : cases) {
    std::map<std::string, int> expected;
    for (const std::string& name : c.names) expected[name] = all.at(name);
    EXPECT_EQ(List("top/*.*", c.mask), expected) << "mask " << int(c.mask);
  }
}

TEST_F(DirSearchTest, ReadOnlyFilesCarryTheirBit) {
  if (::geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
  dir_.WriteFile("ro.txt", "");
  ::chmod((dir_ / "ro.txt").c_str(), 0444);
  EXPECT_EQ(List("ro.txt", 0x31), (std::map<std::string, int>{{"ro.txt", 0x21}}));
}

TEST_F(DirSearchTest, DotEntriesAreListedExceptInADrivesRoot) {
  dir_.MakeDir("sub");
  for (const char* pattern : {"*.*", "H:*.*", "H:/*.*", "H:\\\\*.*"}) {
    auto found = List(pattern, 0x31);
    EXPECT_EQ(found.count("."), 0u) << pattern;
    EXPECT_EQ(found.count(".."), 0u) << pattern;
    EXPECT_EQ(found.count("sub"), 1u) << pattern;
  }
  EXPECT_EQ(List("sub/*.*", 0x31), (std::map<std::string, int>{{".", 0x10}, {"..", 0x10}}));
  // The same host directory below C:'s root is no root.
  EXPECT_EQ(List("C:" + dir_.Path() + "/*.*", 0x31).count(".."), 1u);
  EXPECT_EQ(List("C:/*.*", 0x31).count(".."), 0u);
}

TEST_F(DirSearchTest, HostOrderFullNamesAndSizes) {
  std::string longName(200, 'L');
  longName += ".Extension-Longer-Than-Dos";
  dir_.WriteFile("d/" + longName, "abc");
  for (int i = 0; i < 30; ++i) dir_.WriteFile("d/f" + std::to_string(i), std::string(i, 'x'));

  std::vector<std::string> hostOrder;
  DIR* d = ::opendir((dir_ / "d").c_str());
  while (const dirent* e = ::readdir(d)) hostOrder.emplace_back(e->d_name);
  ::closedir(d);

  std::vector<std::string> searched;
  DirSearch search(*drives_);
  DirEntry entry;
  for (bool more = search.First("D\\*", 0x31, entry); more; more = search.Next(entry)) {
    searched.emplace_back(entry.Name.View());
    if (entry.Name.View().substr(0, 1) == "f") {
      EXPECT_EQ(entry.Size, std::stoul(std::string(entry.Name.View().substr(1))));
    }
    if (entry.Name == longName) {
      EXPECT_EQ(entry.Size, 3u);
    }
  }
  EXPECT_THAT(searched, ElementsAreArray(hostOrder));
  EXPECT_FALSE(search.Next(entry));  // stays ended
}

TEST_F(DirSearchTest, NothingFoundIsAFailedSearch) {
  dir_.WriteFile("a.txt", "");
  DirSearch search(*drives_);
  DirEntry entry;
  EXPECT_FALSE(search.First("*.bin", 0x31, entry));
  EXPECT_FALSE(search.First("missing/*.*", 0x31, entry));
  EXPECT_FALSE(search.First("Q:/*.*", 0x31, entry));
  EXPECT_FALSE(search.First("H:/", 0x31, entry));  // no name to match
  ASSERT_TRUE(search.First("A.TXT", 0x31, entry));
  EXPECT_EQ(entry.Name, "a.txt");
  EXPECT_FALSE(search.Next(entry));
}

}  // namespace
}  // namespace dos
