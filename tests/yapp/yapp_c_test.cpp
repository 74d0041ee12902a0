#include "yapp/yapp_c.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "yapp/yapp_packets.h"

namespace yapp {
namespace {

using namespace std::string_literals;

using yapp_test::MarchAfternoon;

TEST(YappCFields, DosDateAndTimeBothWays) {
  // Date (2024-1980)<<9 | 3<<5 | 15, time 13<<11 | 45<<5 | 30/2.
  EXPECT_EQ(DosDateTime(MarchAfternoon()), 0x586F6DAFu);
  EXPECT_EQ(DateTimeHex(0x586F6DAF).View(), "586F6DAF");
  EXPECT_EQ(FromDosDateTime(0x586F6DAF), MarchAfternoon());
  // Odd seconds are kept to the two seconds DOS counts.
  EXPECT_EQ(DosDateTime(MarchAfternoon() + 1), 0x586F6DAFu);
  EXPECT_EQ(DosDateTime(0), 0u);  // 1970 is before DOS
}

// Local times on both sides of 2038-01-19, where a 32-bit time_t ends, up
// to the last one DOS can hold.
TEST(YappCFields, DosDateAndTimeAfter2038) {
  const struct {
    int year, month, day, hour, minute, second;
    std::uint32_t packed;
  } cases[] = {
      {2038, 1, 18, 23, 59, 58, 0x7432BF7Du},
      {2038, 1, 20, 0, 0, 0, 0x74340000u},
      {2040, 2, 29, 12, 30, 0, 0x785D63C0u},
      {2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    struct tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    local.tm_isdst = -1;
    const long long seconds = static_cast<long long>(::mktime(&local));
    ASSERT_GT(seconds, 0x7FFFFFFFLL - 2 * 86400);
    EXPECT_EQ(DosDateTime(seconds), c.packed);
    EXPECT_EQ(FromDosDateTime(c.packed), seconds);
  }
  EXPECT_EQ(DosDateTime(4354819200LL + 366 * 86400), 0u);  // 2109: past DOS
}

TEST(YappCFields, HeaderFields) {
  const struct {
    const char* what;
    std::string body;
    std::string name;
    long size;
    bool hasDateTime;
    long long modified;
  } cases[] = {
      {"plain", "A.TXT\0" "300\0"s, "A.TXT", 300, false, -1},
      {"with time", "A.TXT\0" "300\0" "586F6DAF\0"s, "A.TXT", 300, true, MarchAfternoon()},
      {"small hex letters", "A\0" "1\0" "586f6daf\0"s, "A", 1, true, MarchAfternoon()},
      {"time without its 00", "A\0" "1\0" "586F6DAF"s, "A", 1, true, MarchAfternoon()},
      {"time not hex", "A\0" "1\0" "586F6DAG\0"s, "A", 1, true, -1},
      {"time too short", "A\0" "1\0" "586F6DA\0"s, "A", 1, true, -1},
      {"31 February", "A\0" "1\0" "585F6DAF\0"s, "A", 1, true, -1},
      {"month 13", "A\0" "1\0" "59AF6DAF\0"s, "A", 1, true, -1},
      {"size not a number", "A\0" "3x\0"s, "A", -1, false, -1},
      {"no size", "A\0"s, "A", -1, false, -1},
      {"name alone", "A"s, "A", -1, false, -1},
      {"size too large", "A\0" "99999999999\0"s, "A", -1, false, -1},
      {"largest size", "A\0" "2147483647\0"s, "A", 2147483647, false, -1},
      {"size of 2^31", "A\0" "2147483648\0"s, "A", -1, false, -1},
      {"size of 2^32 + 1", "A\0" "4294967297\0"s, "A", -1, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HeaderFields f = ParseHeader(c.body);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.hasDateTime, c.hasDateTime);
    EXPECT_EQ(f.modified, c.modified);
  }
}

TEST(YappCFields, ResumeAnswers) {
  EXPECT_EQ(ResumeBody(1234, true).View(), "R\0" "1234\0" "C\0"s);
  EXPECT_EQ(ResumeBody(0, false).View(), "R\0" "0\0"s);
  const struct {
    const char* what;
    std::string body;
    bool valid;
    long from;
    bool checksums;
  } cases[] = {
      {"with sums", "R\0" "512\0" "C\0"s, true, 512, true},
      {"without", "R\0" "512\0"s, true, 512, false},
      {"zero", "R\0" "0\0"s, true, 0, false},
      {"missing size", "R\0"s, false, 0, false},
      {"empty size", "R\0\0"s, false, 0, false},
      {"negative", "R\0" "-5\0"s, false, 0, false},
      {"huge", "R\0" "123456789012345678901234\0"s, false, 0, false},
      {"largest offset", "R\0" "2147483647\0"s, true, 2147483647, false},
      {"offset of 2^31", "R\0" "2147483648\0"s, false, 0, false},
      {"offset of 2^32 + 512", "R\0" "4294967808\0"s, false, 0, false},
      {"not a number", "R\0" "12a\0"s, false, 0, false},
      {"size without its 00", "R\0" "12"s, false, 0, false},
      {"not RE at all", "Busy"s, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ResumeRequest r = ParseResume(c.body);
    EXPECT_EQ(r.valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(r.from, c.from);
      EXPECT_EQ(r.checksums, c.checksums);
    }
  }
}

TEST(YappCFields, ChecksumIsTheSumModulo256) {
  const std::uint8_t data[] = {0xFF, 0xFF, 0x03};
  EXPECT_EQ(Checksum(data, 3), 0x01);
  EXPECT_EQ(Checksum(data, 0), 0x00);
}

}  // namespace
}  // namespace yapp
