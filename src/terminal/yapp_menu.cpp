#include "terminal/yapp_menu.h"

#include "platform/dos/files.h"
#include "platform/dos/free_space.h"
#include "platform/dos/paths.h"
#include "terminal/command_mode.h"
#include "terminal/file_menu.h"
#include "terminal/text_upload.h"

namespace terminal {

namespace {

constexpr std::int64_t kBytesPerKbyte = 1024;

bool HasSeparator(std::string_view name) {
  for (char c : name) {
    if (dos::IsSeparator(c)) return true;
  }
  return false;
}

}  // namespace

YappMenu::YappMenu(crtx::Console& console, fileselect::FileSelector& selector, dos::Drives& drives,
                   TncControl& tnc, yapp::YappTransfer& transfer, const TerminalSettings& settings,
                   const std::uint8_t& activePort, bool& stayInCommand)
    : console_(console),
      selector_(selector),
      drives_(drives),
      tnc_(tnc),
      transfer_(transfer),
      settings_(settings),
      activePort_(activePort),
      stayInCommand_(stayInCommand) {}

void YappMenu::ShowFreeSpace() {
  // A drive whose free space cannot be read shows as full.
  std::int64_t freeBytes = dos::FreeBytes(drives_);
  if (freeBytes < 0) freeBytes = 0;
  console_.LineEnd();
  console_.Write(vexal::Text<24>::FromNumber(static_cast<long>(freeBytes / kBytesPerKbyte)));
  console_.WriteLine(kKbyteFree);
  console_.LineEnd();
}

void YappMenu::Run() {
  stayInCommand_ = true;
  ShowFreeSpace();
  for (;;) {
    console_.Write(kYappPrompt);
    console_.ReadLine(line_);
    const std::string_view name = FileNameOf(line_.View());
    // The FILE menu's rules; there is no capture here to stop.
    switch (FileCommandOf(line_.View(), false)) {
      case FileCommand::kTerminal:
        stayInCommand_ = false;
        return;
      case FileCommand::kUpload:
        Upload(name);
        break;
      case FileCommand::kCaptureStart:
        Download(name);
        break;
      case FileCommand::kCommand:
        console_.LineEnd();
        return;
      case FileCommand::kHelp:
        TransferHelp(console_, kBinaryKind);
        break;
      case FileCommand::kCaptureStop:
      case FileCommand::kUnknown:
        console_.WriteLine(kFileNotCommand);
        break;
    }
  }
}

void YappMenu::Upload(std::string_view typed) {
  // No name: the binary directory without its trailing separator, which the
  // selector does not want; a root keeps it.
  name_.Assign(typed);
  if (typed.empty()) {
    name_ = settings_.BinDir;
    if (name_.Length() > 1 && dos::IsSeparator(static_cast<char>(name_.Last()))) name_.DropLast();
  }
  const fileselect::SelectedPath chosen = selector_.FileSelect(name_.View());
  if (chosen.Empty()) return;
  dos::ByteFile probe;
  if (!probe.OpenRead(chosen.View())) {
    console_.WriteLine(kFileNotFound);
    return;
  }
  probe.Close();
  console_.Write(kYappFileName);
  console_.WriteLine(chosen.View());

  tnc_.TncEnterTransparent(activePort_);
  transfer_.YappUpload(activePort_, chosen.View());
  console_.WriteLine(kUploadPleaseWait);
  tnc_.TncLeaveTransparent(activePort_);
  console_.Put(kTransferEndBell);
}

void YappMenu::Download(std::string_view typed) {
  name_.Assign(typed);
  if (!HasSeparator(typed) && !settings_.BinDir.Empty()) {
    name_ = dos::JoinPath(settings_.BinDir.View(), typed);
  }
  console_.ScreenClear();
  console_.Write(kFileNameLabel);
  console_.WriteLine(name_.View());

  // The test creation empties an existing file of that name. No name at all
  // names no file (only the binary directory): it is refused here.
  dos::ByteFile probe;
  if (typed.empty() || !probe.Create(name_.View()) || !probe.Close()) {
    console_.WriteLine(kFileOpenError);
    return;
  }

  tnc_.TncEnterTransparent(activePort_);
  transfer_.YappDownload(activePort_, name_.View());
  console_.WriteLine(kDownloadPleaseWait);
  tnc_.TncLeaveTransparent(activePort_);
  console_.Put(kTransferEndBell);
}

}  // namespace terminal
