// The framed window of a YAPP transfer (columns 15 to 68, rows 5 to 18) and
// the operations that fill in its header, byte count, state and result.
// None of them clears its field first: a shorter text leaves the tail of a
// longer one in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/crtx/console.h"
#include "yapp/clock_waits.h"
#include "yapp/transfer_progress.h"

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
// The line took nothing for serial::kHoldLimitMs (a TNC holding CTS, a peer
// that stopped reading): the transfer ends, saying so.
inline constexpr std::string_view kTncHeldLine = "TNC Held Line 2 min !!! Yapp Cancel ...";
// How long the line has held, on the note row: "TNC holding the line: 12 s".
inline constexpr std::string_view kHoldingNote = "TNC holding the line: ";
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
// Rows the fixed lines leave empty: how far a transfer of known size is.
inline constexpr int kProgressRow = 12;
inline constexpr int kRateRow = 13;
inline constexpr int kProgressLabelColumn = 16;
inline constexpr std::string_view kProgressLabel = "   Done : ";
inline constexpr std::string_view kRateLabel = "   Rate : ";
inline constexpr int kResultRow = 14;
// Under the result: a note on how the transfer runs (a resume).
inline constexpr int kNoteRow = 15;
inline constexpr int kCancelHintRow = 16;
inline constexpr int kFieldColumn = 26;
inline constexpr int kResultColumn = 25;
inline constexpr int kUnexpectedColumn = 16;

class TransferWindow {
 public:
  TransferWindow(crtx::Console& screen, ClockWaits& waits) : YappScreen(screen), waits_(waits) {}

  // The frame and its fixed lines; nothing around it is erased. The cursor
  // is left at column 1, row 1.
  void DrawTransferWindow();
  void ShowState(std::string_view name);
  // The header through the display filter, then a line end.
  void ShowHeader(std::string_view text);
  // The count, and the progress rows when they are due.
  void ShowByteCount(std::int32_t count);
  // The size of the file the transfer moves, done bytes of it there now;
  // shows the progress rows from here on. Below 0: not known, none shown.
  void ShowFileSize(std::int64_t size, std::int32_t done);
  // The progress rows again, as they stand (after the screen was redrawn).
  void RedrawProgress(std::int32_t done);
  // At the cursor, wherever the last output left it, through the display
  // filter, then a line end.
  void ShowText(std::string_view bytes);
  void ShowResult(std::string_view message);
  void ShowUnexpected();
  // A note of this side's on the row under the result.
  void ShowNote(std::string_view text);
  void ShowCancelWaitHint();
  // For how long the line has held (the note row); 0 clears it.
  void ShowHolding(std::uint32_t seconds);

  // The transfer's own output channel, on the console.
  crtx::Console& YappScreen;

 private:
  void ShowProgress(std::int32_t done);

  ClockWaits& waits_;
  TransferProgress progress_;
};

}  // namespace yapp
