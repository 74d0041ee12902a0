// The file selector's model: the table of 100 cells one directory search
// fills, the cursor on the 5 x 20 grid and its moves, and the key bindings.
// Nothing here draws; the screen code turns this state into bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "config/terminal_settings.h"

namespace fileselect {

inline constexpr int kCells = 100;
inline constexpr int kGridColumns = 5;
inline constexpr int kGridRows = 20;
// A cell shows 12 characters; cells start every 16 columns.
inline constexpr std::size_t kCellWidth = 12;
inline constexpr int kColumnStep = 16;
inline constexpr int kFirstX = 1;
inline constexpr int kLastX = kFirstX + (kGridColumns - 1) * kColumnStep;  // 65
inline constexpr int kScreenColumns = 80;
inline constexpr int kFirstY = 2;
inline constexpr int kLastY = kFirstY + kGridRows - 1;                     // 21

// Directory search with read-only, directory and archive: plain files and
// subdirectories, no hidden or system entries and no volume label.
inline constexpr std::uint8_t kSearchMask = 0x31;
// Only this exact attribute byte is a directory; a directory with further
// bits (0x30: archive) is offered as a file.
inline constexpr std::uint16_t kDirectoryAttr = 0x10;

inline constexpr std::uint8_t kOkKey = 13;      // CR, not configurable
inline constexpr std::uint8_t kCancelKey = 27;  // ESC, not configurable

// A cell keeps the whole host name, so Ok returns the file that was listed;
// only the screen cuts it to 12 characters.
using EntryName = vexal::Text<255>;

struct SelectorEntry {
  EntryName Name;
  std::uint16_t Attr = 0;
};

// An empty cell: 12 blanks and no attribute.
inline constexpr std::string_view kBlankName = "            ";

// Cells 1..100 live at index 0..99.
struct SelectorTable {
  std::array<SelectorEntry, kCells> cells;
  SelectorEntry& Cell(int i) { return cells[static_cast<std::size_t>(i - 1)]; }
  const SelectorEntry& Cell(int i) const { return cells[static_cast<std::size_t>(i - 1)]; }
  // Cells from the first one up to 100 become blank.
  void BlankFrom(int first);
};

// The listing's order, as a DOS directory shows it: "." and ".." first, then
// the names without regard to case (the bytes decide between names that
// differ only in case). Host directories come in no order of their own.
bool ListedBefore(std::string_view a, std::string_view b);
// Puts an entry into the filled cells 1..filled in listing order. With all
// 100 cells filled the last in order falls out, so the cells keep the first
// 100 names of the whole directory.
void InsertListed(SelectorTable& table, int& filled, const SelectorEntry& entry);
// The first of the filled cells that is not a directory, where the cursor
// starts; cell 1 when every cell is a directory.
int FirstFileCell(const SelectorTable& table, int filled);

struct SelectorKeys {
  std::uint8_t Up = config::kNoKey;
  std::uint8_t Down = config::kNoKey;
  std::uint8_t Left = config::kNoKey;
  std::uint8_t Right = config::kNoKey;
  std::uint8_t LogDisk = config::kNoKey;
  std::uint8_t Ok = kOkKey;
  std::uint8_t Cancel = kCancelKey;
};

SelectorKeys SelectorKeysFrom(const config::TerminalSettings& settings);

// A configured key answers to its code, code + 64 and code + 96 (8-bit), so
// Ctrl+E, E and e are one key. A key the configuration left unset answers to
// nothing.
bool KeyMatches(std::uint8_t configured, std::uint8_t key);

// The bindings a key acts on, tested in this order; every match acts.
enum Binding : unsigned {
  kBindUp = 1u << 0,
  kBindDown = 1u << 1,
  kBindLeft = 1u << 2,
  kBindRight = 1u << 3,
  kBindOk = 1u << 4,
  kBindCancel = 1u << 5,
  kBindLogDisk = 1u << 6,
};
unsigned BindingsOf(const SelectorKeys& keys, std::uint8_t key);

// X on the column starts 1, 17, 33, 49, 65; Y on rows 2..21; I on 1..100,
// always I = (Y - 2) * 5 + (X - 1) / 16 + 1.
struct Cursor {
  int X = kFirstX;
  int Y = kFirstY;
  int I = 1;
  bool operator==(const Cursor&) const = default;
};

int CellIndexAt(int x, int y);
Cursor CursorAt(int index);

// Up and Down wrap within a column; Left and Right go in reading order and
// wrap between cell 100 and cell 1.
Cursor MoveUp(Cursor c);
Cursor MoveDown(Cursor c);
Cursor MoveLeft(Cursor c);
Cursor MoveRight(Cursor c);

inline bool IsDirectory(const SelectorEntry& e) { return e.Attr == kDirectoryAttr; }

// What a cell shows before the cut to 12: "< name >" for a directory.
inline constexpr std::string_view kDirOpen = "< ";
inline constexpr std::string_view kDirClose = " >";
EntryName MarkedText(const SelectorEntry& e);

// Host names are shown as at most `width` characters padded with blanks.
// A UTF-8 sequence counts as one character and is never split; control
// bytes in a name are shown as '?' so that a file name cannot send
// sequences to the terminal.
inline constexpr char kUnshownByte = '?';
using ShownLine = vexal::Text<255>;
ShownLine ShownText(std::string_view text, std::size_t width);
// How many characters ShownText makes of the whole text.
std::size_t ShownLength(std::string_view text);

}  // namespace fileselect
