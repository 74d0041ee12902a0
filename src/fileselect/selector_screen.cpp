#include "fileselect/selector_screen.h"

#include "platform/crtx/screen_frame.h"

namespace fileselect {

namespace {

constexpr int kTopRow = 1;
constexpr int kTopColumn = 1;

void HelpKey(crtx::Console& console, std::string_view label, std::uint8_t key) {
  console.Write(label);
  console.Put(key == config::kNoKey
                  ? static_cast<std::uint8_t>(kHelpUnsetKey)
                  : static_cast<std::uint8_t>(key + config::kCtrlLetterOffset));
}

}  // namespace

void ShowThisFile(crtx::Console& console, std::string_view fullPath) {
  const std::size_t room = static_cast<std::size_t>(kScreenColumns) - kThisFileLabel.size();
  std::size_t pathChars = ShownLength(fullPath) + kThisFilePadding;
  if (pathChars > room) pathChars = room;
  console.ScreenGoto(kTopColumn, kTopRow);
  console.Write(kThisFileLabel);
  console.Write(ShownText(fullPath, pathChars));
}

void DrawCell(crtx::Console& console, int x, int y, bool reverse, std::string_view text) {
  console.ScreenGoto(x, y);
  console.ScreenReverse(reverse);
  console.Write(ShownText(text, kCellWidth));
  console.ScreenReverse(false);
}

void DrawGrid(crtx::Console& console, const SelectorTable& table, std::string_view firstFullPath) {
  ShowThisFile(console, firstFullPath);
  for (int i = 1; i <= kCells; ++i) {
    const Cursor at = CursorAt(i);
    DrawCell(console, at.X, at.Y, false, MarkedText(table.Cell(i)).View());
  }
}

void MoveHighlight(crtx::Console& console, Highlight& highlight, const SelectorTable& table,
                   Cursor cursor, std::string_view fullPath) {
  DrawCell(console, highlight.PrevX, highlight.PrevY, false, highlight.PrevText.View());
  highlight.PrevX = cursor.X;
  highlight.PrevY = cursor.Y;
  highlight.PrevIndex = cursor.I;
  highlight.PrevText = MarkedText(table.Cell(cursor.I));
  DrawCell(console, cursor.X, cursor.Y, true, highlight.PrevText.View());
  ShowThisFile(console, fullPath);
}

void DrawKeyHelp(crtx::Console& console, const SelectorKeys& keys) {
  console.ScreenGoto(kTopColumn, kKeyHelpRow);
  HelpKey(console, kHelpUp, keys.Up);
  HelpKey(console, kHelpDown, keys.Down);
  HelpKey(console, kHelpLeft, keys.Left);
  HelpKey(console, kHelpRight, keys.Right);
  HelpKey(console, kHelpLogDisk, keys.LogDisk);
  console.Write(kHelpOkCancel);
}

void DrawLogDiskBox(crtx::Console& console) {
  crtx::DrawFrame(console, kBoxColumn, kBoxTop, kBoxBottom, kBoxEdge, kBoxPrompt);
  console.ScreenGoto(kBoxAnswerColumn, kBoxMiddle);
}

void EraseLogDiskBox(crtx::Console& console) {
  crtx::DrawFrame(console, kBoxColumn, kBoxTop, kBoxBottom, kBoxBlank, kBoxBlank);
}

void ShowNotDisk(crtx::Console& console) {
  console.Put(kBell);
  console.ScreenGoto(kNotDiskColumn, kBoxMiddle);
  console.Write(kNotDisk);
  console.ScreenDelay(kNotDiskPauseMs);
}

}  // namespace fileselect
