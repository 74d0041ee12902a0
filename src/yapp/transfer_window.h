// The framed window of a YAPP transfer (columns 15 to 68, rows 5 to 18) and
// the operations that fill in its header, byte count, state and result.
// None of them clears its field first: a shorter text leaves the tail of a
// longer one in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/crtx/console.h"

namespace yapp {

// Result messages, exactly as shown (some end in blanks).
inline constexpr std::string_view kDownLoadOk = "Down Load OK ! ";
inline constexpr std::string_view kUpLoadOk = "Up Load OK !   ";
inline constexpr std::string_view kYappCancel = "Yapp Cancel ...";
inline constexpr std::string_view kYappTimeout = "Yapp Timeout !!! Cancel ...";
inline constexpr std::string_view kPressEscCancel = "Press ESC Key !!! Yapp Cancel ...";
inline constexpr std::string_view kUnexpectedPacket = "Unexpected packet type during Send!";
// The file could not be opened, read, written or closed: the transfer ends.
inline constexpr std::string_view kFileError = "File Error !!! Yapp Cancel ...";
// A download takes one file; a second header is refused with a cancel.
inline constexpr std::string_view kOneFileOnly = "One File Only !!! Yapp Cancel ...";
// With checksums: a data packet whose sum is wrong ends the download.
inline constexpr std::string_view kChecksumError = "Checksum Error !!! Yapp Cancel ...";
// An RE without a usable offset, or one past the end of the file.
inline constexpr std::string_view kResumeError = "Resume Point Error !!! Yapp Cancel ...";
// A header whose date and time are not 8 hexadecimal digits of a real date.
inline constexpr std::string_view kHeaderDateError = "Header Date Error !!! Yapp Cancel ...";
// The note of a transfer that goes on from where an earlier one broke.
inline constexpr std::string_view kResumedFrom = "Resumed from byte ";
// NR: the remote station will not take the file (the upload ends at once).
inline constexpr std::string_view kRemoteRefused = "Remote station refused the file";

inline constexpr std::string_view kWindowBorder =
    "+----------------------------------------------------+";
inline constexpr std::string_view kWindowBlank =
    "|                                                    |";
inline constexpr std::string_view kWindowTitle =
    "|    Yapp File Transfer Protocol                     |";
inline constexpr std::string_view kWindowHeader =
    "| Header :                                           |";
inline constexpr std::string_view kWindowBytes =
    "|  Bytes :                                           |";
inline constexpr std::string_view kWindowState =
    "|  State :                                           |";
inline constexpr std::string_view kWindowCancelHint =
    "|         [ESC] to Cancel.                           |";

// Over the cancel hint while a cancel waits for its CA, which some peers
// never send.
inline constexpr std::string_view kWindowCancelWaitHint =
    "|   Waiting for the cancel answer: [ESC] ends it.    |";

inline constexpr int kWindowColumn = 15;
inline constexpr int kWindowTop = 5;
inline constexpr int kWindowBottom = 18;
inline constexpr int kTitleRow = 7;
inline constexpr int kHeaderRow = 9;
inline constexpr int kBytesRow = 10;
inline constexpr int kStateRow = 11;
inline constexpr int kResultRow = 14;
// Under the result: a note on how the transfer runs (a resume).
inline constexpr int kNoteRow = 15;
inline constexpr int kCancelHintRow = 16;
inline constexpr int kFieldColumn = 26;
inline constexpr int kResultColumn = 25;
inline constexpr int kUnexpectedColumn = 16;

class TransferWindow {
 public:
  explicit TransferWindow(crtx::Console& screen) : YappScreen(screen) {}

  // The frame and its fixed lines; nothing around it is erased. The cursor
  // is left at column 1, row 1.
  void DrawTransferWindow();
  void ShowState(std::string_view name);
  // The header through the display filter, then a line end.
  void ShowHeader(std::string_view text);
  void ShowByteCount(std::int32_t count);
  // At the cursor, wherever the last output left it, through the display
  // filter, then a line end.
  void ShowText(std::string_view bytes);
  void ShowResult(std::string_view message);
  void ShowUnexpected();
  // A note of this side's on the row under the result.
  void ShowNote(std::string_view text);
  void ShowCancelWaitHint();

  // The transfer's own output channel, on the console.
  crtx::Console& YappScreen;
};

}  // namespace yapp
