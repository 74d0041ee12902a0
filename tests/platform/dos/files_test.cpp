#include "platform/dos/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace dos {
namespace {

using ::testing::ElementsAreArray;

std::vector<std::string> ReadAllLines(const std::string& path, std::size_t* count = nullptr) {
  TextFile file;
  std::vector<std::string> lines;
  if (!file.OpenRead(path)) return {"<not opened>"};
  vexal::Text<8> line;
  while (file.ReadLine(line)) lines.emplace_back(line.View());
  if (count != nullptr) *count = lines.size();
  EXPECT_TRUE(file.AtEnd());
  return lines;
}

struct TextCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // read into an 8-character Text
};

TEST(TextFileRead, LinesAsDosTextGivesThem) {
  const TextCase cases[] = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"lf alone", "one\ntwo\n", {"one", "two"}},
      {"mixed ends", "a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"lone cr is text", "a\rb\r\nc\r", {"a\rb", "c\r"}},
      {"ctrl-z ends the file", "one\r\n\x1Atwo\r\n", {"one"}},
      {"ctrl-z inside a line", "ab\x1A" "cd\r\n", {"ab"}},
      {"long line cut, rest skipped", "0123456789ABC\r\nnext\r\n", {"01234567", "next"}},
      {"long line ending in cr lf split at capacity", "01234567\r\nx", {"01234567", "x"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"empty file", "", {}},
      {"empty lines", "\r\n\n\r\n", {"", "", ""}},
      {"00 bytes kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  dos_test::TempDir dir;
  for (const TextCase& c : cases) {
    dir.WriteFile("t.txt", c.bytes);
    EXPECT_THAT(ReadAllLines(dir / "t.txt"), ElementsAreArray(c.lines)) << c.name;
  }
}

TEST(TextFileRead, AtEndSeesCtrlZAndLastLine) {
  dos_test::TempDir dir;
  dir.WriteFile("t.txt", "x\r\n\x1Arest");
  TextFile file;
  ASSERT_TRUE(file.OpenRead(dir / "t.txt"));
  EXPECT_FALSE(file.AtEnd());
  vexal::Text255 line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_TRUE(file.AtEnd());
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_TRUE(line.Empty());
}

// Where the next line starts, whatever was looked at ahead of it.
TEST(TextFileRead, PositionCountsTheBytesUsed) {
  dos_test::TempDir dir;
  dir.WriteFile("t.txt", "one\r\nt\rwo\r\nlast");
  TextFile file;
  EXPECT_EQ(file.Position(), -1);
  ASSERT_TRUE(file.OpenRead(dir / "t.txt"));
  EXPECT_EQ(file.Position(), 0);
  vexal::Text255 line;
  std::vector<long> positions;
  while (!file.AtEnd()) {
    positions.push_back(file.Position());
    file.ReadLine(line);
  }
  positions.push_back(file.Position());
  EXPECT_EQ(positions, (std::vector<long>{0, 5, 11, 15}));
}

TEST(TextFileRead, DirectoryOrMissingFileDoesNotOpen) {
  dos_test::TempDir dir;
  dir.MakeDir("sub");
  TextFile file;
  EXPECT_FALSE(file.OpenRead(dir / "sub"));
  EXPECT_FALSE(file.OpenRead(dir / "missing.txt"));
  EXPECT_FALSE(file.OpenRead(""));
  EXPECT_FALSE(file.IsOpen());
}

TEST(TextFileWrite, LineEndsAreCrLfAndAppendKeepsContent) {
  dos_test::TempDir dir;
  TextFile file;
  ASSERT_TRUE(file.Create(dir / "out.txt"));
  EXPECT_TRUE(file.Write("first"));
  EXPECT_TRUE(file.WriteLineEnd());
  EXPECT_TRUE(file.Close());
  ASSERT_TRUE(file.Append(dir / "out.txt"));
  EXPECT_TRUE(file.Write("second"));
  EXPECT_TRUE(file.WriteLineEnd());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(dir.ReadFile("out.txt"), "first\r\nsecond\r\n");

  ASSERT_TRUE(file.Create(dir / "out.txt"));  // replaces the content
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(dir.ReadFile("out.txt"), "");
  ASSERT_TRUE(file.Append(dir / "new.txt"));  // made when missing
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(Exists(dir / "new.txt"));
}

TEST(TextFileWrite, FullDiskIsReported) {
  // Short writes stay in the buffer: the failure shows at the flush and at
  // the close. A write larger than the buffer fails at once.
  TextFile file;
  ASSERT_TRUE(file.Create("/dev/full"));
  EXPECT_TRUE(file.Write("short"));
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.Close());

  ASSERT_TRUE(file.Create("/dev/full"));
  EXPECT_TRUE(file.Write("short"));
  EXPECT_FALSE(file.Close());

  ASSERT_TRUE(file.Append("/dev/full"));
  EXPECT_FALSE(file.Write(std::string(10000, 'x')));
  EXPECT_FALSE(file.WriteLineEnd());
  EXPECT_FALSE(file.Close());
}

TEST(TextFileWrite, ClosedFileRefusesEverything) {
  TextFile file;
  vexal::Text255 line;
  EXPECT_FALSE(file.Write("x"));
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_TRUE(file.AtEnd());
  EXPECT_FALSE(file.Close());
}

TEST(ByteFile, WritesReadsAndMeasuresEveryByteValue) {
  dos_test::TempDir dir;
  std::vector<std::uint8_t> bytes(600);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);

  ByteFile out;
  ASSERT_TRUE(out.Create(dir / "data.bin"));
  ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
  EXPECT_EQ(out.Size(), 600);  // buffered bytes count
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(FileSize(dir / "data.bin"), 600);

  ByteFile in;
  ASSERT_TRUE(in.OpenRead(dir / "data.bin"));
  EXPECT_EQ(in.Size(), 600);
  std::vector<std::uint8_t> back(256);
  std::vector<std::uint8_t> all;
  while (!in.AtEnd()) {
    std::size_t n = in.Read(back.data(), back.size());
    ASSERT_GT(n, 0u);
    all.insert(all.end(), back.begin(), back.begin() + static_cast<long>(n));
  }
  EXPECT_EQ(all, bytes);
  EXPECT_EQ(in.Read(back.data(), back.size()), 0u);
  EXPECT_TRUE(in.Close());
}

// Sizes and offsets past what a 32-bit long holds, on sparse files that
// take no room: where off_t or the result were 32 bits they would wrap.
TEST(ByteFile, SizesAndOffsetsPast2GbStayWhole) {
  dos_test::TempDir dir;
  const std::int64_t sizes[] = {(std::int64_t{1} << 31) + 1, (std::int64_t{1} << 32) + 600};
  for (const std::int64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = dir / "sparse.bin";
    dir.WriteFile("sparse.bin", "");
    ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(FileSize(name), size);
    ByteFile in;
    ASSERT_TRUE(in.OpenRead(name));
    EXPECT_EQ(in.Size(), size);
    ASSERT_TRUE(in.Seek(size - 1));
    std::uint8_t byte = 0xFF;
    EXPECT_EQ(in.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_TRUE(in.Close());
  }
}

TEST(ByteFile, FullDiskIsReported) {
  ByteFile file;
  ASSERT_TRUE(file.Create("/dev/full"));
  const std::uint8_t byte = 1;
  EXPECT_TRUE(file.Write(&byte, 1));
  EXPECT_FALSE(file.Close());
}

// New files are made only where nothing is, and a file to add to is only
// one plain file of one name: a link never carries the data elsewhere.
TEST(ByteFile, NewAndAppendedFilesNeverGoThroughALink) {
  dos_test::TempDir dir;
  dir.WriteFile("plain", "p");
  dir.WriteFile("target", "t");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "soft").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::link((dir / "target").c_str(), (dir / "hard").c_str()), 0);
  dir.MakeDir("sub");
  const struct {
    const char* name;
    bool created;
    bool appended;
  } cases[] = {
      {"fresh", true, false},     {"plain", false, true},     {"soft", false, false},
      {"dangling", false, false}, {"hard", false, false},     {"sub", false, false},
  };
  const std::uint8_t byte = 'x';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteFile created;
    EXPECT_EQ(created.CreateNew(dir / c.name), c.created);
    ByteFile appended;
    EXPECT_EQ(appended.OpenAppend(dir / c.name), c.appended || c.created);
    if (appended.IsOpen()) {
      EXPECT_TRUE(appended.Write(&byte, 1) && appended.Close());
    }
  }
  EXPECT_EQ(dir.ReadFile("target"), "t");
  EXPECT_EQ(dir.ReadFile("plain"), "px");
  EXPECT_FALSE(Exists(dir / "gone"));
}

TEST(FileNames, RenameCanCreateAndTimes) {
  dos_test::TempDir dir;
  dir.WriteFile("new", "new");
  dir.WriteFile("old", "old");
  EXPECT_TRUE(CanCreate(dir / "old"));
  EXPECT_TRUE(CanCreate(dir / "missing"));
  EXPECT_FALSE(CanCreate(dir / "no-dir/missing"));
  dir.MakeDir("sub");
  EXPECT_FALSE(CanCreate(dir / "sub"));
  // 2001, just past the end of a 32-bit time_t (2038-01-19), 2100, 2108.
  for (const long long seconds : {1000000000LL, 2147483648LL, 4102444800LL, 4354819200LL}) {
    EXPECT_TRUE(SetModifiedTime(dir / "new", seconds));
    EXPECT_EQ(ModifiedTime(dir / "new"), seconds);
  }
  EXPECT_TRUE(Rename(dir / "new", dir / "old"));
  EXPECT_EQ(dir.ReadFile("old"), "new");
  EXPECT_FALSE(Exists(dir / "new"));
  EXPECT_FALSE(Rename(dir / "new", dir / "old"));
}

TEST(FileNames, EraseExistsAndSize) {
  dos_test::TempDir dir;
  dir.WriteFile("a.txt", "abc");
  dir.MakeDir("sub");
  EXPECT_TRUE(Exists(dir / "a.txt"));
  EXPECT_TRUE(Exists(dir / "sub"));
  EXPECT_EQ(FileSize(dir / "a.txt"), 3);
  EXPECT_EQ(FileSize(dir / "sub"), -1);
  EXPECT_EQ(FileSize(dir / "none"), -1);
  EXPECT_FALSE(Erase(dir / "sub"));  // a directory is not erased
  EXPECT_TRUE(Erase(dir / "A.TXT"));
  EXPECT_FALSE(Exists(dir / "a.txt"));
  EXPECT_FALSE(Erase(dir / "a.txt"));
}

TEST(FileNames, ExistingNamesAreFoundWithoutRegardToCase) {
  dos_test::TempDir dir;
  dir.WriteFile("Radio/Logs/vexal.cfg", "key\r\n");
  const std::string found[] = {
      dir / "Radio/Logs/vexal.cfg", dir / "RADIO/LOGS/VEXAL.CFG", dir / "radio\\logs\\Vexal.Cfg",
      dir / "radio//./LOGS/../Logs/VEXAL.CFG",
  };
  for (const std::string& name : found) {
    TextFile file;
    EXPECT_TRUE(file.OpenRead(name)) << name;
    EXPECT_TRUE(Exists(name)) << name;
    EXPECT_EQ(FileSize(name), 5) << name;
  }
  EXPECT_FALSE(Exists(dir / "RADIO/LOGS/VEXAL.CF"));

  // A relative name, from the current directory.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  ByteFile bytes;
  EXPECT_TRUE(bytes.OpenRead("RADIO\\LOGS\\VEXAL.CFG"));
}

TEST(FileNames, CreatedFileKeepsItsNameInAFoundDirectory) {
  dos_test::TempDir dir;
  dir.MakeDir("text");
  TextFile file;
  ASSERT_TRUE(file.Create(dir / "TEXT/Capture.LOG"));
  EXPECT_TRUE(file.Write("x"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(dir.ReadFile("text/Capture.LOG"), "x");

  // The same name in another case is the same DOS file: it is replaced.
  ByteFile bytes;
  ASSERT_TRUE(bytes.Create(dir / "text/CAPTURE.log"));
  EXPECT_TRUE(bytes.Close());
  EXPECT_EQ(dir.ReadFile("text/Capture.LOG"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "text/CAPTURE.log"));

  EXPECT_FALSE(file.Create(dir / "missing/new.txt"));
}

TEST(FileNames, DriveLettersNameTheirRoots) {
  dos_test::TempDir dir;
  dir.WriteFile("data/notes.txt", "n\r\n");
  std::string drives = "D:" + dir.Path() + "/data";
  dos_test::ScopedEnv env("VEXAL_DRIVES", drives.c_str());
  TextFile file;
  EXPECT_TRUE(file.OpenRead("D:/notes.txt"));
  EXPECT_TRUE(file.OpenRead("d:\\NOTES.TXT"));
  EXPECT_TRUE(file.OpenRead("C:" + dir.Path() + "/data/notes.txt"));
  EXPECT_FALSE(file.OpenRead("Q:/notes.txt"));  // no such drive

  ASSERT_EQ(::chdir((dir / "data").c_str()), 0);
  EXPECT_TRUE(file.OpenRead("D:notes.txt"));  // the current directory is on D:
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  EXPECT_TRUE(file.OpenRead("D:notes.txt"));  // otherwise D:'s root
}

TEST(CreateProblemTest, SaysWhyAFileCannotBeMadeThere) {
  dos_test::TempDir dir;
  dir.WriteFile("plain", "x");
  ASSERT_EQ(::mkdir((dir.Path() + "/sub").c_str(), 0755), 0);
  const std::string d = dir.Path();
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"", "no file name"},
      {d + "/none/x.txt", "directory " + d + "/none does not exist"},
      {d + "/plain/x.txt", d + "/plain is not a directory"},
      {d + "/sub", d + "/sub is a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(CreateProblem(c.path).View(), c.why) << c.path;
  // Otherwise the host's own reason for the failure just seen.
  errno = ENOSPC;
  EXPECT_EQ(CreateProblem(d + "/fine.txt").View(), std::string(std::strerror(ENOSPC)));
}

}  // namespace
}  // namespace dos
