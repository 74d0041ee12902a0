// The YAPP menu of command mode: binary files sent and received with YAPP,
// the TNC in transparent mode around each transfer. The twin of the FILE
// menu: the same prompt rules, with the binary directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "fileselect/file_select.h"
#include "platform/crtx/console.h"
#include "platform/dos/drives.h"
#include "config/terminal_settings.h"
#include "terminal/file_menu.h"
#include "terminal/tnc_control.h"
#include "yapp/yapp_transfer.h"

namespace terminal {

inline constexpr std::string_view kYappPrompt = "YAPP: U,D,C,T,Help >";
inline constexpr std::string_view kYappFileName = "File Name : ";
inline constexpr std::string_view kUploadPleaseWait = "Please Wait ...";
inline constexpr std::string_view kDownloadPleaseWait = "Please Wait ....";
inline constexpr std::string_view kBinaryKind = "Binary";
inline constexpr std::uint8_t kTransferEndBell = 7;

class YappMenu {
 public:
  // stayInCommand is command mode's flag; activePort is read at every use.
  YappMenu(crtx::Console& console, fileselect::FileSelector& selector, dos::Drives& drives,
           TncControl& tnc, yapp::YappTransfer& transfer, const config::TerminalSettings& settings,
           const std::uint8_t& activePort, bool& stayInCommand);
  YappMenu(const YappMenu&) = delete;
  YappMenu& operator=(const YappMenu&) = delete;

  // The menu until "T" or "C".
  void Run();
  void SetErrorReport(const ErrorReport& report) { report_ = report; }

 private:
  void Upload(std::string_view typed);
  void Download(std::string_view typed);

  crtx::Console& console_;
  fileselect::FileSelector& selector_;
  dos::Drives& drives_;
  TncControl& tnc_;
  yapp::YappTransfer& transfer_;
  const config::TerminalSettings& settings_;
  const std::uint8_t& activePort_;
  bool& stayInCommand_;
  ErrorReport report_;
  vexal::Text255 line_;
  vexal::Text255 name_;
};

}  // namespace terminal
