// The FILE menu of command mode: text upload through the file selector, and
// the start and stop of the text capture.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/text.h"
#include "fileselect/file_select.h"
#include "platform/crtx/console.h"
#include "platform/dos/drives.h"
#include "terminal/capture_file.h"
#include "config/terminal_settings.h"
#include "terminal/text_upload.h"
#include "yapp/clock_waits.h"

namespace terminal {

inline constexpr std::string_view kFilePrompt = "FILE: U,D,C,T,Help >";
inline constexpr std::string_view kKbyteFree = " Kbyte Free.";
inline constexpr std::string_view kFileNotCommand = "Not Command ...";
inline constexpr std::string_view kFileNameLabel = "FileName : ";
inline constexpr std::string_view kFileOpenError = "File Open Error ...";
inline constexpr std::string_view kDownLoadStart = "DownLoad Start !!!";
inline constexpr std::string_view kDownLoadEnd = "DownLoad End ...";
inline constexpr std::string_view kDownLoadStopPrompt = "DownLoad Stop ? <y/n> ";
inline constexpr std::string_view kDownLoadNonStopped = "DownLoad non stopped.";
inline constexpr std::string_view kTextKind = "Text";
// Time to read the message before the terminal takes the screen again.
inline constexpr std::uint8_t kCaptureMessagePause = 2;

// What a line typed at the FILE prompt asks for, first matching rule first.
enum class FileCommand {
  kTerminal,     // exactly "T" / "t"
  kUpload,       // "U" / "u" and anything after it
  kCaptureStart, // "D " / "d " with the name after the blank
  kCommand,      // exactly "C" / "c"
  kHelp,         // exactly "H" / "h"
  kCaptureStop,  // exactly "D" / "d" while a capture is open
  kUnknown,
};

// The command is the first two characters; the name the rest from the third,
// without the blanks before it (a habitual space after "D ", which keldra's
// key already types, names no file beginning with a blank).
FileCommand FileCommandOf(std::string_view line, bool captureOpen);
std::string_view FileNameOf(std::string_view line);

// The name without the blanks and tabs before it.
inline std::string_view WithoutLeadingBlanks(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  return name;
}

// What the FILE menu and its binary twin, the YAPP menu, share.

// The loop of both menus: the free space of the current drive, then one
// line after another at the prompt until a command ends the menu. own
// answers the menu's own commands (kUpload, kCaptureStart, kCaptureStop)
// with the name typed after them and says whether the menu ends; T, C, H
// and anything unknown are answered alike (H shows the help for the menu's
// kind of file). captureOpen is read at every line.
struct MenuText {
  std::string_view prompt;
  std::string_view kind;
};
using OwnMenuCommand = std::function<bool(FileCommand command, std::string_view name)>;
void RunMenu(crtx::Console& console, dos::Drives& drives, const MenuText& text,
             const bool& captureOpen, bool& stayInCommand, vexal::Text255& line,
             const OwnMenuCommand& own);
// The file to send: the typed name, or with none a pick in directory. Empty
// when the pick was cancelled or the file does not open ("File Not Found ..."
// is then shown).
fileselect::SelectedPath ChooseFileToSend(crtx::Console& console,
                                          fileselect::FileSelector& selector,
                                          std::string_view typed, std::string_view directory);
// A name without a directory goes into directory, when there is one; a name
// with one is used as typed.
vexal::Text255 NameInDirectory(std::string_view typed, std::string_view directory);

// Where a reason goes besides the screen: standard error, when that is not
// the screen itself (there the screen's row is that line already).
struct ErrorReport {
  void (*line)(std::string_view line) = nullptr;
  bool onScreen = false;
};

// "File Open Error ...", then why on the next row and on standard error.
// Called right after the failure, while the host's reason still stands.
void FileOpenFailed(crtx::Console& console, const ErrorReport& report, std::string_view path);

class FileMenu {
 public:
  // stayInCommand is command mode's flag; activePort is read at every use.
  FileMenu(crtx::Console& console, fileselect::FileSelector& selector, dos::Drives& drives,
           TextUploader& uploader, CaptureFile& capture, yapp::ClockWaits& waits,
           const config::TerminalSettings& settings, bool& stayInCommand);
  FileMenu(const FileMenu&) = delete;
  FileMenu& operator=(const FileMenu&) = delete;

  // The menu until "T", "C", a capture start or the stop question.
  void Run();

  // Opens the capture when none is open (appending or creating), closes the
  // running one otherwise; name and append count only when it opens.
  void CaptureStartStop(std::string_view name, bool append);
  // Asks whether to stop the running capture.
  void CaptureStopConfirm();
  void SetErrorReport(const ErrorReport& report) { report_ = report; }

 private:
  void Upload(std::string_view typed);
  // False when the menu goes on (the name could not be opened).
  bool CaptureStart(std::string_view typed);

  crtx::Console& console_;
  fileselect::FileSelector& selector_;
  dos::Drives& drives_;
  TextUploader& uploader_;
  CaptureFile& capture_;
  yapp::ClockWaits& waits_;
  const config::TerminalSettings& settings_;
  bool& stayInCommand_;
  ErrorReport report_;
  vexal::Text255 line_;
  vexal::Text255 answer_;
  vexal::Text255 name_;
};

}  // namespace terminal
