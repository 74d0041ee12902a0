#include "fileselect/selector_model.h"

namespace fileselect {

namespace {

// The two shifted forms of a configured key.
constexpr std::uint8_t kCapitalOffset = 64;
constexpr std::uint8_t kSmallOffset = 96;

// Bytes in the UTF-8 sequence that c begins, or 0 when c begins none.
std::size_t SequenceLength(std::uint8_t c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(std::uint8_t c) { return (c & 0xC0) == 0x80; }

// Bytes of the character at text[at] when it can be shown as it is, else 0.
std::size_t PrintableLength(std::string_view text, std::size_t at) {
  const auto c = static_cast<std::uint8_t>(text[at]);
  if (c < 0x80) return (c >= 0x20 && c < 0x7F) ? 1 : 0;
  const std::size_t length = SequenceLength(c);
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (!IsContinuation(static_cast<std::uint8_t>(text[at + k]))) return 0;
  }
  // U+0080..U+009F are the C1 controls; a terminal may act on them.
  if (c == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0) return 0;
  return length;
}

}  // namespace

void SelectorTable::BlankFrom(int first) {
  for (int i = first; i <= kCells; ++i) {
    Cell(i).Name.Assign(kBlankName);
    Cell(i).Attr = 0;
  }
}

namespace {

constexpr std::string_view kDot = ".";
constexpr std::string_view kDotDot = "..";

int DotRank(std::string_view name) {
  if (name == kDot) return 0;
  if (name == kDotDot) return 1;
  return 2;
}

std::uint8_t LowerAscii(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

}  // namespace

bool ListedBefore(std::string_view a, std::string_view b) {
  const int rankA = DotRank(a);
  const int rankB = DotRank(b);
  if (rankA != rankB) return rankA < rankB;
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < common; ++k) {
    const std::uint8_t ca = LowerAscii(static_cast<std::uint8_t>(a[k]));
    const std::uint8_t cb = LowerAscii(static_cast<std::uint8_t>(b[k]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void InsertListed(SelectorTable& table, int& filled, const SelectorEntry& entry) {
  int at = filled + 1;
  while (at > 1 && ListedBefore(entry.Name.View(), table.Cell(at - 1).Name.View())) --at;
  if (at > kCells) return;
  if (filled < kCells) ++filled;
  for (int i = filled; i > at; --i) table.Cell(i) = table.Cell(i - 1);
  table.Cell(at) = entry;
}

int FirstFileCell(const SelectorTable& table, int filled) {
  for (int i = 1; i <= filled; ++i) {
    if (!IsDirectory(table.Cell(i))) return i;
  }
  return 1;
}

SelectorKeys SelectorKeysFrom(const config::TerminalSettings& settings) {
  SelectorKeys keys;
  keys.Up = settings.FileSelectUp;
  keys.Down = settings.FileSelectDown;
  keys.Left = settings.FileSelectLeft;
  keys.Right = settings.FileSelectRight;
  keys.LogDisk = settings.FileSelectLogDisk;
  return keys;
}

bool KeyMatches(std::uint8_t configured, std::uint8_t key) {
  if (configured == config::kNoKey) return false;
  return key == configured || key == static_cast<std::uint8_t>(configured + kCapitalOffset) ||
         key == static_cast<std::uint8_t>(configured + kSmallOffset);
}

unsigned BindingsOf(const SelectorKeys& keys, std::uint8_t key) {
  unsigned bindings = 0;
  if (KeyMatches(keys.Up, key)) bindings |= kBindUp;
  if (KeyMatches(keys.Down, key)) bindings |= kBindDown;
  if (KeyMatches(keys.Left, key)) bindings |= kBindLeft;
  if (KeyMatches(keys.Right, key)) bindings |= kBindRight;
  if (key == keys.Ok) bindings |= kBindOk;
  if (key == keys.Cancel) bindings |= kBindCancel;
  if (KeyMatches(keys.LogDisk, key)) bindings |= kBindLogDisk;
  return bindings;
}

int CellIndexAt(int x, int y) {
  return (y - kFirstY) * kGridColumns + (x - kFirstX) / kColumnStep + 1;
}

Cursor CursorAt(int index) {
  Cursor c;
  c.I = index;
  c.X = (index - 1) % kGridColumns * kColumnStep + kFirstX;
  c.Y = (index - 1) / kGridColumns + kFirstY;
  return c;
}

Cursor MoveUp(Cursor c) {
  c.Y -= 1;
  if (c.Y < kFirstY) c.Y += kGridRows;
  c.I -= kGridColumns;
  if (c.I < 1) c.I += kCells;
  return c;
}

Cursor MoveDown(Cursor c) {
  c.Y += 1;
  if (c.Y > kLastY) c.Y -= kGridRows;
  c.I += kGridColumns;
  if (c.I > kCells) c.I -= kCells;
  return c;
}

Cursor MoveLeft(Cursor c) {
  c.X -= kColumnStep;
  if (c.X < kFirstX) {
    c.X = kLastX;
    c.Y -= 1;
    if (c.Y < kFirstY) c.Y = kLastY;
  }
  c.I -= 1;
  if (c.I < 1) c.I += kCells;
  return c;
}

Cursor MoveRight(Cursor c) {
  c.X += kColumnStep;
  if (c.X > kScreenColumns) {
    c.X = kFirstX;
    c.Y += 1;
    if (c.Y > kLastY) c.Y = kFirstY;
  }
  c.I += 1;
  if (c.I > kCells) c.I -= kCells;
  return c;
}

EntryName MarkedText(const SelectorEntry& e) {
  if (!IsDirectory(e)) return e.Name;
  EntryName marked(kDirOpen);
  marked.Append(e.Name);
  marked.Append(kDirClose);
  return marked;
}

std::size_t ShownLength(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size(); ++chars) {
    const std::size_t length = PrintableLength(text, at);
    at += length ? length : 1;
  }
  return chars;
}

ShownLine ShownText(std::string_view text, std::size_t width) {
  ShownLine shown;
  std::size_t shownChars = 0;
  std::size_t at = 0;
  while (shownChars < width && at < text.size()) {
    const std::size_t printable = PrintableLength(text, at);
    const std::size_t length = printable ? printable : 1;
    if (printable) {
      if (shown.Length() + length > shown.kCapacity) break;
      shown.Append(text.substr(at, length));
    } else {
      shown.Append(kUnshownByte);
    }
    at += length;
    ++shownChars;
  }
  for (; shownChars < width; ++shownChars) shown.Append(' ');
  return shown;
}

}  // namespace fileselect
