#include "terminal/yapp_menu.h"

#include "platform/dos/files.h"
#include "terminal/file_menu.h"

namespace terminal {

YappMenu::YappMenu(crtx::Console& console, fileselect::FileSelector& selector, dos::Drives& drives,
                   TncControl& tnc, yapp::YappTransfer& transfer,
                   const config::TerminalSettings& settings, const std::uint8_t& activePort,
                   bool& stayInCommand)
    : console_(console),
      selector_(selector),
      drives_(drives),
      tnc_(tnc),
      transfer_(transfer),
      settings_(settings),
      activePort_(activePort),
      stayInCommand_(stayInCommand) {}

void YappMenu::Run() {
  // The FILE menu's rules; there is no capture here to stop.
  static constexpr bool kNoCapture = false;
  RunMenu(console_, drives_, {kYappPrompt, kBinaryKind}, kNoCapture, stayInCommand_, line_,
          [this](FileCommand command, std::string_view name) {
            if (command == FileCommand::kUpload) Upload(name);
            if (command == FileCommand::kCaptureStart) Download(name);
            return false;
          });
}

void YappMenu::Upload(std::string_view typed) {
  const fileselect::SelectedPath chosen =
      ChooseFileToSend(console_, selector_, typed, settings_.BinDir.View());
  if (chosen.Empty()) return;
  console_.Write(kYappFileName);
  console_.WriteLine(chosen.View());

  if (!tnc_.TncEnterTransparent(activePort_)) {
    console_.WriteLine(kTransferNotStarted);
    return;
  }
  transfer_.YappUpload(activePort_, chosen.View());
  console_.WriteLine(kUploadPleaseWait);
  tnc_.TncLeaveTransparent(activePort_);
  console_.Put(kTransferEndBell);
}

void YappMenu::Download(std::string_view typed) {
  name_ = NameInDirectory(typed, settings_.BinDir.View());
  console_.ScreenClear();
  console_.Write(kFileNameLabel);
  console_.WriteLine(name_.View());

  // The test leaves an existing file of that name as it is: the download
  // replaces it only once complete. No name at all names no file (only the
  // binary directory): it is refused here.
  if (typed.empty() || !dos::CanCreate(name_.View())) {
    FileOpenFailed(console_, report_, typed.empty() ? typed : name_.View());
    return;
  }

  bool initReceived = false;
  if (!tnc_.TncEnterTransparent(activePort_, &initReceived)) {
    console_.WriteLine(kTransferNotStarted);
    return;
  }
  transfer_.YappDownload(activePort_, name_.View(), initReceived);
  console_.WriteLine(kDownloadPleaseWait);
  tnc_.TncLeaveTransparent(activePort_);
  console_.Put(kTransferEndBell);
}

}  // namespace terminal
