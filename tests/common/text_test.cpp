#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vexal::Text;
using namespace std::string_literals;

TEST(Text, AssignAndAppendCutAtCapacity) {
  struct Case {
    std::string first, second, expected;
  };
  const Case cases[] = {
      {"", "", ""},
      {"abc", "", "abc"},
      {"abcd", "", "abcd"},
      {"abcdef", "", "abcd"},
      {"ab", "cdef", "abcd"},
      {"a\0b"s, "\0"s, "a\0b\0"s},
      {"\0\0\0\0\0"s, "x", "\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    Text<4> t(c.first);
    t.Append(std::string_view(c.second));
    EXPECT_EQ(std::string(t.View()), c.expected) << c.first << "+" << c.second;
    EXPECT_EQ(t.Length(), c.expected.size());
    EXPECT_EQ(t.Full(), c.expected.size() == 4);
  }
}

TEST(Text, FullCapacityOf255AndCopyBetweenSizes) {
  Text<255> big(std::string(300, 'x'));
  EXPECT_EQ(big.Length(), 255u);
  Text<80> line = big;
  EXPECT_EQ(line.Length(), 80u);
  big.Append('y');
  EXPECT_EQ(big.Last(), 'x');
}

TEST(Text, FirstFindAndCompare) {
  Text<20> t("hello cmd: there");
  EXPECT_EQ(t.First(5), "hello");
  EXPECT_EQ(t.First(99), t);
  EXPECT_EQ(t.First(0).Length(), 0u);
  EXPECT_EQ(t.Find("cmd:"), 6u);
  EXPECT_EQ(t.Find("CMD:"), Text<20>::kNotFound);
  EXPECT_TRUE(t.Contains(""));
  EXPECT_FALSE(Text<8>("ON ") == "ON");
  EXPECT_TRUE(Text<8>("ON") == "ON");
  Text<8> zero("a\0"s);
  EXPECT_FALSE(zero == "a");
  EXPECT_EQ(zero.Find("\0"s), 1u);
}

TEST(Text, UpperTouchesOnlyAToZ) {
  Text<20> t("-mbxl a-z {}\xe4\x80`");
  EXPECT_EQ(t.Upper(), "-MBXL A-Z {}\xe4\x80`");
  EXPECT_EQ(Text<4>("az@[").Upper(), "AZ@[");
}

TEST(Text, DecimalReadingAndWriting) {
  struct Case {
    const char* text;
    long value;
  };
  const Case cases[] = {
      {"17", 17},  {"   25", 25}, {"0", 0},      {"", 0},     {"abc", 0},
      {"12ab", 12}, {"-5", -5},  {"  -", 0},     {"\t4", 0},  {"257", 257},
      {" 1 2", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Text<20>(c.text).ToNumber(), c.value) << c.text;
  // Far too long for any integer: the low 8 bits still come out right
  // (10^26 is a multiple of 256, so the number ends in the bits of 257).
  EXPECT_EQ(Text<40>("100000000000000000000000257").ToNumber() & 0xFF, 1);
  EXPECT_EQ(Text<20>::FromNumber(0), "0");
  EXPECT_EQ(Text<20>::FromNumber(43605), "43605");
  EXPECT_EQ(Text<20>::FromNumber(-12), "-12");
  EXPECT_EQ(Text<3>::FromNumber(123456), "123");
}

TEST(Text, DropLastAndTruncate) {
  Text<10> t("abc");
  t.DropLast();
  EXPECT_EQ(t, "ab");
  t.Truncate(5);
  EXPECT_EQ(t, "ab");
  t.Truncate(1);
  EXPECT_EQ(t, "a");
  t.DropLast();
  t.DropLast();
  EXPECT_TRUE(t.Empty());
}

}  // namespace
