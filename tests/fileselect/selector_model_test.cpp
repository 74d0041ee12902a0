#include "fileselect/selector_model.h"

#include <gtest/gtest.h>

#include <string>

namespace fileselect {
namespace {

enum class Move { kUp, kDown, kLeft, kRight };

Cursor Apply(Move m, Cursor c) {
  switch (m) {
    case Move::kUp: return MoveUp(c);
    case Move::kDown: return MoveDown(c);
    case Move::kLeft: return MoveLeft(c);
    case Move::kRight: return MoveRight(c);
  }
  return c;
}

TEST(SelectorMoves, WrapsAsTheGridDoes) {
  struct Case {
    int from;
    Move move;
    int to, x, y;
  };
  const Case cases[] = {
      {1, Move::kRight, 2, 17, 2},    {5, Move::kRight, 6, 1, 3},
      {100, Move::kRight, 1, 1, 2},   {1, Move::kLeft, 100, 65, 21},
      {6, Move::kLeft, 5, 65, 2},     {3, Move::kUp, 98, 33, 21},
      {8, Move::kUp, 3, 33, 2},       {97, Move::kDown, 2, 17, 2},
      {2, Move::kDown, 7, 17, 3},     {96, Move::kDown, 1, 1, 2},
  };
  for (const Case& c : cases) {
    const Cursor got = Apply(c.move, CursorAt(c.from));
    EXPECT_EQ(got, (Cursor{c.x, c.y, c.to})) << "from cell " << c.from << " move " << int(c.move);
  }
}

TEST(SelectorMoves, PositionAndIndexAlwaysAgree) {
  for (int i = 1; i <= kCells; ++i) {
    for (Move m : {Move::kUp, Move::kDown, Move::kLeft, Move::kRight}) {
      const Cursor c = Apply(m, CursorAt(i));
      ASSERT_EQ(c.I, CellIndexAt(c.X, c.Y)) << "from cell " << i << " move " << int(m);
      ASSERT_EQ(c, CursorAt(c.I));
    }
  }
  // Four moves the same way come back to where they started only for Up and
  // Down after 20, Left and Right after 100.
  Cursor c = CursorAt(37);
  for (int k = 0; k < kGridRows; ++k) c = MoveUp(c);
  EXPECT_EQ(c, CursorAt(37));
  for (int k = 0; k < kCells; ++k) c = MoveLeft(c);
  EXPECT_EQ(c, CursorAt(37));
}

TEST(SelectorKeysMatch, CodeAndItsTwoLetterForms) {
  struct Case {
    std::uint8_t configured, key;
    bool matches;
  };
  const Case cases[] = {
      {5, 5, true},      {5, 'E', true},   {5, 'e', true},   {5, 'F', false},
      {5, 13, false},    {27, 27, true},   {27, '[', true},  {27, '{', true},
      // 8-bit arithmetic: 200 + 64 is 8, 200 + 96 is 40.
      {200, 8, true},    {200, 40, true},  {200, 200, true}, {200, 9, false},
      // A key the configuration did not set answers to nothing, not even the
      // characters its shifted forms would be.
      {config::kNoKey, config::kNoKey, false},
      {config::kNoKey, '?', false},      {config::kNoKey, '_', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyMatches(c.configured, c.key), c.matches)
        << int(c.configured) << " vs " << int(c.key);
  }
}

TEST(SelectorKeysMatch, EveryMatchingBindingActsAndOkCancelAreExact) {
  SelectorKeys keys;
  keys.Up = 5;
  keys.Down = 24;
  keys.Left = 19;
  keys.Right = 4;
  keys.LogDisk = 27;  // "FileSelectLogDisk:ESC"
  EXPECT_EQ(BindingsOf(keys, 'e'), kBindUp);
  EXPECT_EQ(BindingsOf(keys, 13), kBindOk);
  EXPECT_EQ(BindingsOf(keys, 13 + 64), 0u);
  EXPECT_EQ(BindingsOf(keys, 27), kBindCancel | kBindLogDisk);
  EXPECT_EQ(BindingsOf(keys, '['), kBindLogDisk);
  keys.Down = 5;
  EXPECT_EQ(BindingsOf(keys, 'E'), kBindUp | kBindDown);
}

TEST(SelectorCells, TextAsShown) {
  struct Case {
    std::string name;
    std::uint16_t attr;
    std::string shown;
  };
  const Case cases[] = {
      {"A.TXT", 0x20, "A.TXT       "},
      {"..", 0x10, "< .. >      "},
      {"RADIOLOGS123", 0x10, "< RADIOLOGS1"},
      {"archived", 0x30, "archived    "},
      {"a very long host name.txt", 0x20, "a very long "},
      {"bell\x07" "esc\x1b[2J", 0x20, "bell?esc?[2J"},
      // Each UTF-8 character is one place; none is cut in half.
      {"\xc3\xa9t\xc3\xa9-r\xc3\xa9sum\xc3\xa9s", 0x20, "\xc3\xa9t\xc3\xa9-r\xc3\xa9sum\xc3\xa9s "},
      {"\xc2\x9b" "2J", 0x20, "??2J        "},
      {std::string(kBlankName), 0, "            "},
  };
  for (const Case& c : cases) {
    SelectorEntry e;
    e.Name.Assign(c.name);
    e.Attr = c.attr;
    EXPECT_EQ(ShownText(MarkedText(e).View(), kCellWidth).View(), c.shown) << c.name;
  }
  EXPECT_EQ(ShownText("\xe2\x82\xac\xe2\x82", 3).View(), "\xe2\x82\xac??");
  EXPECT_EQ(ShownLength("\xe2\x82\xac" "ab"), 3u);
}

TEST(SelectorCells, OnlyTheExactDirectoryByteIsADirectory) {
  for (std::uint16_t attr : {0x11, 0x12, 0x30, 0x31, 0x00, 0x20}) {
    SelectorEntry e;
    e.Name.Assign("DIR");
    e.Attr = attr;
    EXPECT_FALSE(IsDirectory(e)) << attr;
    EXPECT_EQ(MarkedText(e).View(), "DIR");
  }
  SelectorEntry dir;
  dir.Name.Assign("DIR");
  dir.Attr = 0x10;
  EXPECT_EQ(MarkedText(dir).View(), "< DIR >");
}

TEST(SelectorTableFill, BlankFromClearsToTheEnd) {
  SelectorTable table;
  for (int i = 1; i <= kCells; ++i) {
    table.Cell(i).Name.Assign("X");
    table.Cell(i).Attr = 0x20;
  }
  table.BlankFrom(100);
  EXPECT_EQ(table.Cell(99).Name.View(), "X");
  EXPECT_EQ(table.Cell(100).Name.View(), kBlankName);
  EXPECT_EQ(table.Cell(100).Attr, 0);
}

TEST(SelectorTableFill, DotsFirstThenNamesWithoutRegardToCaseKeepingTheFirstHundred) {
  EXPECT_TRUE(ListedBefore(".", ".."));
  EXPECT_TRUE(ListedBefore("..", "!first"));
  EXPECT_TRUE(ListedBefore("Alpha", "beta"));
  EXPECT_TRUE(ListedBefore("alpha", "Beta"));
  EXPECT_TRUE(ListedBefore("ab", "abc"));
  EXPECT_TRUE(ListedBefore("README", "readme"));  // only case differs: the bytes
  EXPECT_FALSE(ListedBefore("b", "B"));
  EXPECT_FALSE(ListedBefore("same", "same"));

  // 120 entries arriving in no order, the dots among them: the table holds
  // the first 100 in order, the cursor's start on the first file.
  SelectorTable table;
  int filled = 0;
  auto add = [&](const std::string& name, std::uint16_t attr) {
    SelectorEntry e;
    e.Name.Assign(name);
    e.Attr = attr;
    InsertListed(table, filled, e);
  };
  for (int i = 119; i >= 0; --i) {
    const int n = (i * 37) % 120;  // every number once, scrambled
    const std::string name = (n < 10 ? "f00" : n < 100 ? "f0" : "f") + std::to_string(n);
    add(n == 50 ? "D" + name : name, n == 50 ? kDirectoryAttr : 0x20);
    if (i == 60) add("..", kDirectoryAttr);
    if (i == 7) add(".", kDirectoryAttr);
  }
  add("Adir", kDirectoryAttr);
  ASSERT_EQ(filled, kCells);
  EXPECT_EQ(table.Cell(1).Name.View(), ".");
  EXPECT_EQ(table.Cell(2).Name.View(), "..");
  EXPECT_EQ(table.Cell(3).Name.View(), "Adir");
  EXPECT_EQ(table.Cell(4).Name.View(), "Df050");  // "d" before "f"
  EXPECT_EQ(table.Cell(5).Name.View(), "f000");
  EXPECT_EQ(table.Cell(100).Name.View(), "f096");
  for (int i = 2; i <= kCells; ++i) {
    EXPECT_TRUE(ListedBefore(table.Cell(i - 1).Name.View(), table.Cell(i).Name.View())) << i;
  }
  EXPECT_EQ(FirstFileCell(table, filled), 5);

  SelectorTable dirsOnly;
  int dirs = 0;
  for (const char* name : {"..", "sub", "."}) {
    SelectorEntry e;
    e.Name.Assign(name);
    e.Attr = kDirectoryAttr;
    InsertListed(dirsOnly, dirs, e);
  }
  EXPECT_EQ(dirs, 3);
  EXPECT_EQ(FirstFileCell(dirsOnly, dirs), 1);
}

}  // namespace
}  // namespace fileselect
