// Command mode: the "CMD" prompt opened by ESC in the terminal, from which
// the user quits, goes back to the terminal, opens the FILE and YAPP menus,
// runs a shell, or reads the help and about screens. Also the help texts the
// two transfer menus show and the capture status.
#pragma once

#include <functional>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "terminal/capture_file.h"
#include "terminal/scroll_back.h"
#include "config/terminal_settings.h"

namespace terminal {

inline constexpr std::string_view kCommandPrompt = "CMD : Q,T,F,Y,M,Help >";
inline constexpr std::string_view kNotCommand = "Not command ...";

inline constexpr std::string_view kNowDownloading = "Now Downloading !!!";
inline constexpr std::string_view kDownloadFileName = "Download file name is : ";
inline constexpr std::string_view kNotDownload = "Not Download ...";
// Under the name: how much the capture holds, its buffered text counted.
inline constexpr std::string_view kDownloadFileSize = "Download file size is : ";
inline constexpr std::string_view kDownloadFileSizeUnit = " bytes";

// The capture's state, framed by line ends.
void ShowCaptureStatus(crtx::Console& console, const CaptureFile& capture);
// The commands, then the configured keys as "Ctrl+" and the key's letter.
void ShowHelp(crtx::Console& console, const config::TerminalSettings& settings);
void ShowAbout(crtx::Console& console);
// The help of a transfer menu; kind is "Text" or "Binary".
void TransferHelp(crtx::Console& console, std::string_view kind);

class CommandMode {
 public:
  // A menu started from the prompt; it clears StayInCommand to send the
  // user straight back to the terminal.
  using MenuHook = std::function<void()>;

  CommandMode(crtx::Console& console, ScrollBack& scrollBack,
              const config::TerminalSettings& settings, const CaptureFile& capture);

  // The prompt until "Q" (true: quit) or a way back to the terminal (false,
  // after the screen is redrawn from the scroll-back).
  bool Run();

  // The FILE ("F") and YAPP ("Y") menus; until one is set its letter is
  // answered as an unknown command.
  void SetFileMenu(MenuHook menu) { fileMenu_ = std::move(menu); }
  void SetYappMenu(MenuHook menu) { yappMenu_ = std::move(menu); }

  bool StayInCommand = false;

 private:
  void RunMenu(const MenuHook& menu);
  void DosShell();

  crtx::Console& console_;
  ScrollBack& scrollBack_;
  const config::TerminalSettings& settings_;
  const CaptureFile& capture_;
  MenuHook fileMenu_;
  MenuHook yappMenu_;
  vexal::Text255 line_;
};

}  // namespace terminal
