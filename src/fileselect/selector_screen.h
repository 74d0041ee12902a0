// The file selector's drawing: the top line, the cells, the moving highlight,
// the key help on row 24 and the Log Disk box. Each function writes only what
// it names, so a cursor move costs two cells and the top line.
#pragma once

#include <cstdint>
#include <string_view>

#include "fileselect/selector_model.h"
#include "platform/crtx/console.h"

namespace fileselect {

inline constexpr std::string_view kThisFileLabel = "This File : ";
// Blanks after the path, so a shorter path overwrites a longer one.
inline constexpr std::size_t kThisFilePadding = 59;
inline constexpr int kKeyHelpRow = 24;
// The selector draws in white on the normal background.
inline constexpr int kSelectorColour = 7;

inline constexpr std::string_view kHelpUp = "Cursor Key  Up:^";
inline constexpr std::string_view kHelpDown = " Down:^";
inline constexpr std::string_view kHelpLeft = " Left:^";
inline constexpr std::string_view kHelpRight = " Right:^";
inline constexpr std::string_view kHelpLogDisk = " LogDisk:^";
inline constexpr std::string_view kHelpOkCancel = " Ok:CR Cancel:ESC";
// Stands after the "^" of a key the configuration left unset.
inline constexpr char kHelpUnsetKey = '-';

// The Log Disk box overlays the last grid row.
inline constexpr int kBoxColumn = 30;
inline constexpr int kBoxTop = 21;
inline constexpr int kBoxMiddle = 22;
inline constexpr int kBoxBottom = 23;
inline constexpr std::string_view kBoxEdge = "+------------------+";
inline constexpr std::string_view kBoxPrompt = "| Log Disk :       |";
inline constexpr std::string_view kBoxBlank = "                    ";
inline constexpr int kBoxAnswerColumn = 43;
inline constexpr int kNotDiskColumn = 32;
inline constexpr std::string_view kNotDisk = "Not Disk !!! ";
inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint32_t kNotDiskPauseMs = 1000;

// What was last drawn in reverse video, so a move can put it back.
struct Highlight {
  int PrevX = kFirstX;
  int PrevY = kFirstY;
  int PrevIndex = 1;
  EntryName PrevText;
};

// Row 1: the label, the full path and blanks, cut to 80 characters.
void ShowThisFile(crtx::Console& console, std::string_view fullPath);
// One cell: text padded and cut to 12, reverse video as asked, then off.
void DrawCell(crtx::Console& console, int x, int y, bool reverse, std::string_view text);
// The top line for cell 1, then cells 1..100 in normal video, row by row.
void DrawGrid(crtx::Console& console, const SelectorTable& table, std::string_view firstFullPath);
// Puts the previous cell back, draws cell `cursor.I` in reverse video and
// the top line for it.
void MoveHighlight(crtx::Console& console, Highlight& highlight, const SelectorTable& table,
                   Cursor cursor, std::string_view fullPath);
// Row 24, without a line end.
void DrawKeyHelp(crtx::Console& console, const SelectorKeys& keys);

void DrawLogDiskBox(crtx::Console& console);
void EraseLogDiskBox(crtx::Console& console);
// Bell, the message in the box, and a pause of about a second.
void ShowNotDisk(crtx::Console& console);

}  // namespace fileselect
