// Mailbox mode: the terminal as a transfer tool for a mailbox program on the
// same machine. One YAPP upload or download over a connection that already
// exists, with the TNC in transparent mode around it, then an exit code.
//
//   VEXAL -MBX  port U|D file    tells the remote user to start YAPP
//   VEXAL -MBXL port U|D file    sends nothing but the YAPP packets
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "serial/serial_port.h"
#include "terminal/tnc_control.h"
#include "yapp/clock_waits.h"
#include "yapp/yapp_transfer.h"

namespace terminal {

inline constexpr std::string_view kMailboxNotOpenComport = "Not Open Comport ...";
inline constexpr std::string_view kMailboxFileNotFound = "File Not Found...";
inline constexpr std::string_view kMailboxFileOpenError = "File Open Error...";
inline constexpr std::string_view kMailboxUpLoadStart = "MBXYAPP UpLoad Start.";
inline constexpr std::string_view kMailboxDownLoadStart = "MBXYAPP DownLoad Start.";
inline constexpr std::string_view kMailboxPleaseStart = "Please YAPP protocol start.";
inline constexpr std::string_view kMailboxUsage =
    "Mailbox parameters wrong ... usage: VEXAL -MBX|-MBXL [Port 1-255] [U|D] [File]";
inline constexpr std::string_view kMailboxUpload = "U";
inline constexpr std::string_view kMailboxDownload = "D";
// Time for the remote user (or their program) to get ready.
inline constexpr std::uint8_t kMailboxStartPause = 2;
inline constexpr std::uint8_t kMailboxCr = 13;

inline constexpr int kMailboxDone = 0;
inline constexpr int kMailboxNoService = 1;
inline constexpr int kMailboxFileUnusable = 2;
inline constexpr int kMailboxBadParameters = 3;

class MailboxTool {
 public:
  // activePort is the program's port, set here from the command line.
  MailboxTool(crtx::Console& console, serial::SerialPort& serial, TncControl& tnc,
              yapp::YappTransfer& transfer, yapp::ClockWaits& waits, std::uint8_t& activePort);
  MailboxTool(const MailboxTool&) = delete;
  MailboxTool& operator=(const MailboxTool&) = delete;

  // The parameters by position, then the transfer; the exit code.
  int Run(std::span<const std::string_view> args);

  int MailboxTransfer(std::uint8_t port, std::string_view direction, std::string_view name);

  vexal::Text255 MailboxOption;
  vexal::Text255 MailboxDirection;
  // As the caller wrote it: host names have case.
  vexal::Text255 MailboxFile;

 private:
  bool Quiet() const;
  // The error line on the screen and, unless quiet, to the remote user once
  // the TNC is back in converse mode.
  int FileUnusable(std::uint8_t port, std::string_view message);
  void TellRemote(std::uint8_t port, std::string_view line);

  crtx::Console& console_;
  serial::SerialPort& serial_;
  TncControl& tnc_;
  yapp::YappTransfer& transfer_;
  yapp::ClockWaits& waits_;
  std::uint8_t& activePort_;
};

}  // namespace terminal
