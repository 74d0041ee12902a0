// The 56 keys saved, the terminal's shortcuts set, and all put back.
#include "driver/function_keys.h"

#include <gtest/gtest.h>

#include "driver/driver_fixture.h"

namespace driver {
namespace {

using tests::DriverFixture;

pc98::KeyBlock Block(std::string_view bytes) {
  pc98::KeyBlock b{};
  for (std::size_t i = 0; i < bytes.size() && i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(bytes[i]);
  return b;
}

TEST_F(DriverFixture, ReadKeyDefinitionRunsToTheLastNonZeroByte) {
  struct Case {
    int key;
    std::string_view block;
    std::string_view text;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {1, "dir\0/w\r"sv, "dir\0/w\r"sv},                  // zero inside belongs to the text
      {12, "\0\0x"sv, "\0\0x"sv},
      {40, "abcdefghijklmnoP"sv, "abcdefghijklmno"sv},    // a long key has 15 bytes
      {21, "\x17\0\0\0\0zz"sv, "\x17"sv},                 // keys 21..31 have 5
      {31, "ab\0de"sv, "ab\0de"sv},
      {5, ""sv, ""sv},
  };
  for (const Case& c : cases) {
    machine.SetKey(c.key, Block(c.block));
    EXPECT_EQ(drv.keys.ReadKeyDefinition(c.key).View(), c.text) << c.key;
  }
}

TEST_F(DriverFixture, AllFiftySixKeysComeBackAsTheyWere) {
  std::array<pc98::KeyBlock, 56> before{};
  for (int k = 1; k <= 56; ++k) {
    // Every key different, some with zero bytes inside, none beyond what
    // the key holds.
    std::string text = "k" + std::to_string(k);
    if (k % 3 == 0) text += std::string("\0\0z", 3);
    if (k >= 21 && k <= 31) text = text.substr(0, 5);
    machine.SetKey(k, Block(text));
    before[static_cast<std::size_t>(k - 1)] = machine.Key(k);
  }
  drv.keys.SaveFunctionKeys();
  drv.keys.SetFunctionKeys();
  for (int k = 1; k <= 31; ++k) {
    const KeyText& t = TerminalKeys()[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(machine.Key(k), Block(t.View())) << k;
  }
  for (int k = 32; k <= 56; ++k) EXPECT_EQ(machine.Key(k), before[static_cast<std::size_t>(k - 1)]) << k;
  drv.keys.RestoreFunctionKeys();
  for (int k = 1; k <= 56; ++k) EXPECT_EQ(machine.Key(k), before[static_cast<std::size_t>(k - 1)]) << k;
}

TEST(TerminalKeys, ShortcutsAsTheTerminalExpectsThem) {
  using namespace std::string_view_literals;
  const auto& keys = TerminalKeys();
  EXPECT_EQ(keys[0].View(), "\xFE" "YappU\x1B" "Y\rU "sv);
  EXPECT_EQ(keys[1].View(), "\xFE" "YappD\x1B" "Y\rD "sv);
  EXPECT_EQ(keys[2].View(), "\xFE" "FileU\x1B" "F\rU "sv);
  EXPECT_EQ(keys[3].View(), "\xFE" "FileD\x1B" "F\rD "sv);
  EXPECT_EQ(keys[4].View(), "\xFE" "MsDos\x1B" "M\r"sv);
  EXPECT_EQ(keys[9].View(), "\xFE" "Exit EXIT\r"sv);
  EXPECT_EQ(keys[20].View(), "\x17"sv);
  EXPECT_EQ(keys[21].View(), "\x1A"sv);
  EXPECT_EQ(keys[24].View(), "\x05"sv);
  EXPECT_EQ(keys[25].View(), "\x13"sv);
  EXPECT_EQ(keys[26].View(), "\x04"sv);
  EXPECT_EQ(keys[27].View(), "\x18"sv);
  for (int k : {6, 7, 8, 9, 11, 15, 20, 23, 24, 29, 30, 31}) {
    EXPECT_EQ(keys[static_cast<std::size_t>(k - 1)].View(), " "sv) << k;
  }
}

}  // namespace
}  // namespace driver
