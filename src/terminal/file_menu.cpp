#include "terminal/file_menu.h"

#include "platform/dos/files.h"
#include "platform/dos/free_space.h"
#include "platform/dos/paths.h"
#include "terminal/command_mode.h"

namespace terminal {

namespace {

constexpr std::size_t kCommandLength = 2;
constexpr std::int64_t kBytesPerKbyte = 1024;

bool IsOneOf(std::string_view command, std::string_view a, std::string_view b) {
  return command == a || command == b;
}

bool HasSeparator(std::string_view name) {
  for (char c : name) {
    if (dos::IsSeparator(c)) return true;
  }
  return false;
}

}  // namespace

FileCommand FileCommandOf(std::string_view line, bool captureOpen) {
  const std::string_view command = line.substr(0, kCommandLength);
  if (IsOneOf(command, "T", "t")) return FileCommand::kTerminal;
  if (!command.empty() && (command[0] == 'U' || command[0] == 'u')) return FileCommand::kUpload;
  if (IsOneOf(command, "D ", "d ")) return FileCommand::kCaptureStart;
  if (IsOneOf(command, "C", "c")) return FileCommand::kCommand;
  if (IsOneOf(command, "H", "h")) return FileCommand::kHelp;
  if (IsOneOf(command, "D", "d") && captureOpen) return FileCommand::kCaptureStop;
  return FileCommand::kUnknown;
}

std::string_view FileNameOf(std::string_view line) {
  return WithoutLeadingBlanks(line.size() > kCommandLength ? line.substr(kCommandLength)
                                                           : std::string_view());
}

namespace {

void ShowFreeSpace(crtx::Console& console, dos::Drives& drives) {
  // A drive whose free space cannot be read shows as full.
  std::int64_t freeBytes = dos::FreeBytes(drives);
  if (freeBytes < 0) freeBytes = 0;
  console.LineEnd();
  console.Write(vexal::Text<24>::FromNumber(static_cast<std::int64_t>(freeBytes / kBytesPerKbyte)));
  console.WriteLine(kKbyteFree);
  console.LineEnd();
}

// True when the menu ends here.
bool AnswerSharedCommand(FileCommand command, crtx::Console& console, std::string_view kind,
                         bool& stayInCommand) {
  switch (command) {
    case FileCommand::kTerminal:
      stayInCommand = false;
      return true;
    case FileCommand::kCommand:
      console.LineEnd();
      return true;
    case FileCommand::kHelp:
      TransferHelp(console, kind);
      return false;
    default:
      console.WriteLine(kFileNotCommand);
      return false;
  }
}

}  // namespace

void RunMenu(crtx::Console& console, dos::Drives& drives, const MenuText& text,
             const bool& captureOpen, bool& stayInCommand, vexal::Text255& line,
             const OwnMenuCommand& own) {
  stayInCommand = true;
  ShowFreeSpace(console, drives);
  for (;;) {
    console.Write(text.prompt);
    // ESC or Ctrl-C on the empty line goes back to the terminal as "T" does.
    const bool typed = console.ReadPromptLine(line);
    const FileCommand command = typed ? FileCommandOf(line.View(), captureOpen) : FileCommand::kTerminal;
    switch (command) {
      case FileCommand::kUpload:
      case FileCommand::kCaptureStart:
      case FileCommand::kCaptureStop:
        if (own(command, FileNameOf(line.View()))) return;
        break;
      default:
        if (AnswerSharedCommand(command, console, text.kind, stayInCommand)) return;
        break;
    }
  }
}

void FileOpenFailed(crtx::Console& console, const ErrorReport& report, std::string_view path) {
  const vexal::Text255 why = dos::CreateProblem(path);
  console.WriteLine(kFileOpenError);
  console.WriteLine(why.View());
  if (report.line == nullptr || report.onScreen) return;
  vexal::Text255 line("vexal: ");
  if (!path.empty()) {
    line.Append(path);
    line.Append(": ");
  }
  line.Append(why);
  console.Flush();
  report.line(line.View());
}

fileselect::SelectedPath ChooseFileToSend(crtx::Console& console,
                                          fileselect::FileSelector& selector,
                                          std::string_view typed, std::string_view directory) {
  // No name: the directory, whose trailing separator the selector does not
  // want. A root keeps its separator, since without it "/" would be the
  // current directory.
  std::string_view start = typed;
  if (typed.empty()) {
    start = directory;
    if (start.size() > 1 && dos::IsSeparator(start.back())) start.remove_suffix(1);
  }
  fileselect::SelectedPath chosen = selector.FileSelect(start);
  if (chosen.Empty()) return chosen;
  dos::TextFile probe;
  if (!probe.OpenRead(chosen.View())) {
    console.WriteLine(kFileNotFound);
    chosen.Clear();
    return chosen;
  }
  probe.Close();
  return chosen;
}

vexal::Text255 NameInDirectory(std::string_view typed, std::string_view directory) {
  vexal::Text255 name(typed);
  if (!HasSeparator(typed) && !directory.empty()) name = dos::JoinPath(directory, typed);
  return name;
}

FileMenu::FileMenu(crtx::Console& console, fileselect::FileSelector& selector, dos::Drives& drives,
                   TextUploader& uploader, CaptureFile& capture, yapp::ClockWaits& waits,
                   const config::TerminalSettings& settings, bool& stayInCommand)
    : console_(console),
      selector_(selector),
      drives_(drives),
      uploader_(uploader),
      capture_(capture),
      waits_(waits),
      settings_(settings),
      stayInCommand_(stayInCommand) {}

void FileMenu::Run() {
  RunMenu(console_, drives_, {kFilePrompt, kTextKind}, capture_.Open, stayInCommand_, line_,
          [this](FileCommand command, std::string_view name) {
            switch (command) {
              case FileCommand::kUpload:
                Upload(name);
                return false;
              case FileCommand::kCaptureStart:
                return CaptureStart(name);
              default:  // kCaptureStop
                console_.LineEnd();
                CaptureStopConfirm();
                return true;
            }
          });
}

void FileMenu::Upload(std::string_view typed) {
  const fileselect::SelectedPath chosen =
      ChooseFileToSend(console_, selector_, typed, settings_.TextDir.View());
  if (chosen.Empty()) return;
  console_.Write(kFileNameLabel);
  console_.WriteLine(chosen.View());
  uploader_.TextUpload(chosen.View());
}

bool FileMenu::CaptureStart(std::string_view typed) {
  name_ = NameInDirectory(typed, settings_.TextDir.View());
  console_.LineEnd();
  console_.Write(kFileNameLabel);
  console_.WriteLine(name_.View());

  // The test opening leaves an existing file as it was and a new one empty.
  // No name at all names no file: it is refused here rather than left to
  // what the host makes of an empty path or of the bare text directory.
  const bool existing = dos::Exists(name_.View());
  dos::TextFile probe;
  const bool opened =
      !typed.empty() && (existing ? probe.Append(name_.View()) : probe.Create(name_.View()));
  if (!opened || !probe.Close()) {
    FileOpenFailed(console_, report_, typed.empty() ? typed : name_.View());
    return false;
  }

  CaptureStartStop(name_.View(), existing);
  stayInCommand_ = false;
  waits_.WaitSeconds(kCaptureMessagePause);
  return true;
}

void FileMenu::CaptureStartStop(std::string_view name, bool append) {
  if (!capture_.Open) {
    const bool opened = append ? capture_.Stream.Append(name) : capture_.Stream.Create(name);
    if (!opened) {
      FileOpenFailed(console_, report_, name);
      return;
    }
    capture_.Open = true;
    capture_.Name.Assign(name);
    console_.LineEnd();
    console_.WriteLine(kDownLoadStart);
    console_.LineEnd();
    return;
  }
  // The buffer is written out now; a disk that refuses it ends the capture
  // with the write error instead of a plain end.
  const bool written = CaptureClose(capture_);
  console_.LineEnd();
  console_.WriteLine(written ? kDownLoadEnd : kCaptureWriteError);
}

void FileMenu::CaptureStopConfirm() {
  if (!capture_.Open) return;
  console_.Write(kDownLoadStopPrompt);
  console_.ReadLine(answer_);
  if (answer_ == "Y" || answer_ == "y") {
    CaptureStartStop(std::string_view(), false);
  } else {
    console_.WriteLine(kDownLoadNonStopped);
  }
  stayInCommand_ = false;
  waits_.WaitSeconds(kCaptureMessagePause);
  console_.LineEnd();
}

}  // namespace terminal
