// The text upload: a DOS text file sent to the TNC line by line as if typed,
// each line as its characters and one CR, shown on the screen, kept in the
// scroll-back and, while a capture runs, copied into the capture. ESC stops
// it early; with TextUpLoadTransMode "ON" the TNC is in transparent mode
// around it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "platform/dos/files.h"
#include "serial/block_send.h"
#include "serial/serial_port.h"
#include "terminal/capture_file.h"
#include "terminal/scroll_back.h"
#include "config/terminal_settings.h"
#include "terminal/tnc_control.h"
#include "yapp/clock_waits.h"

namespace terminal {

inline constexpr std::string_view kFileNotFound = "File Not Found ...";
inline constexpr std::string_view kUpLoadStart = "UpLoad Start !!!";
inline constexpr std::string_view kUpLoadCancelHint = "Cancel to [ESC] key press.";
inline constexpr std::string_view kUpLoadCancel = "Up Load Cancel ...";
inline constexpr std::string_view kUpLoadEnd = "Up Load End ...";
// The line went away under the upload: the rest of the file is not sent.
inline constexpr std::string_view kUpLoadLineLost = "Line Lost !!! Up Load Cancel ...";
// Time to read the start message before the first line goes out.
inline constexpr std::uint8_t kUpLoadStartPause = 2;
inline constexpr std::uint8_t kUpLoadCancelKey = 27;
// How far a long upload is, on a line of its own between the sent lines,
// every kUpLoadProgressMs: "UpLoad 42% : 1234 of 2938 bytes". On the
// screen only: not sent, not in the scroll-back or the capture.
inline constexpr std::uint64_t kUpLoadProgressMs = 5000;
inline constexpr std::string_view kUpLoadProgress = "UpLoad ";
inline constexpr std::string_view kUpLoadProgressPercent = "% : ";
inline constexpr std::string_view kUpLoadProgressOf = " of ";
inline constexpr std::string_view kUpLoadProgressUnit = " bytes";
inline constexpr std::uint8_t kUpLoadLineEnd = 13;
// The line took nothing for a while: how long, on a line of its own like the
// progress line, every kUpLoadHoldEveryS seconds of the hold.
inline constexpr std::string_view kUpLoadHolding = "TNC holding the line: ";
inline constexpr std::uint32_t kUpLoadHoldEveryS = 5;
// ... and for longer than serial::kHoldLimitMs: the upload ends.
inline constexpr std::string_view kUpLoadHeld = "TNC Held Line 2 min !!! Up Load Cancel ...";

class TextUploader {
 public:
  // activePort is read at every upload, so it may be set after construction.
  TextUploader(crtx::Console& console, serial::SerialPort& serial, TncControl& tnc,
               ScrollBack& scrollBack, CaptureFile& capture, yapp::ClockWaits& waits,
               const config::TerminalSettings& settings, const std::uint8_t& activePort);
  TextUploader(const TextUploader&) = delete;
  TextUploader& operator=(const TextUploader&) = delete;

  // Sends the file; the caller has shown that it opens. True when it was
  // sent to its end, false when ESC cancelled it, the line was lost, or it
  // could not be read.
  bool TextUpload(std::string_view name);

  // Asked before every line whether the line is up; none: it always is.
  using LineCheck = std::function<bool()>;
  void SetLineCheck(LineCheck check) { lineCheck_ = std::move(check); }
  // The wait for room on a line that holds its input (the idle wait's).
  void SetRoomWait(std::function<void(std::uint8_t port)> wait) {
    sendWaits_.waitRoom = std::move(wait);
  }

 private:
  // The line and its CR in one write where the line allows; what went is
  // shown. How the send ended.
  serial::SendEnd SendLine();
  // The progress line when it is due.
  void ShowProgress(std::int64_t size, std::uint64_t& lastMs);

  crtx::Console& console_;
  serial::SerialPort& serial_;
  TncControl& tnc_;
  ScrollBack& scrollBack_;
  CaptureFile& capture_;
  yapp::ClockWaits& waits_;
  const config::TerminalSettings& settings_;
  const std::uint8_t& activePort_;
  LineCheck lineCheck_;
  serial::SendWaits sendWaits_;
  dos::TextFile uploadFile_;
  // One line of the file; a longer line is cut here and its rest skipped.
  vexal::Text255 line_;
  // The line as it goes out: its characters and the CR.
  std::array<std::uint8_t, vexal::Text255::kCapacity + 1> out_{};
};

}  // namespace terminal
