// The terminal loop: typed keys go to the TNC and are echoed, received
// characters are shown, kept in the scroll-back and captured. ESC opens
// command mode; the scroll-up, page-up, break and KISS-off keys are taken by
// the terminal itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "serial/serial_port.h"
#include "terminal/capture_file.h"
#include "terminal/command_mode.h"
#include "terminal/idle.h"
#include "terminal/line_watch.h"
#include "terminal/received_char.h"
#include "terminal/scroll_back.h"
#include "config/terminal_settings.h"
#include "terminal/tnc_control.h"

namespace terminal {

inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyCr = 13;
inline constexpr std::uint8_t kKeyBs = 8;
inline constexpr std::uint8_t kKeyCtrlC = 3;
// Keys from here up are bytes of characters beyond ASCII.
inline constexpr std::uint8_t kFirstNonAscii = 0x80;

// Received bytes taken from the service at once, and at most in one pass.
inline constexpr std::size_t kReceiveBurstBytes = 4096;
inline constexpr std::size_t kReceivePassBytes = 16384;

class TerminalLoop {
 public:
  // activePort is read at every call, so it may be set after construction.
  TerminalLoop(crtx::Console& console, serial::SerialPort& serial, ScrollBack& scrollBack,
               TncControl& tnc, CommandMode& commandMode, const config::TerminalSettings& settings,
               CaptureFile& capture, Idle& idle, LineWatch& lineWatch,
               const std::uint8_t& activePort);

  // Runs until command mode answers the quit command.
  void Run();
  // One pass: a key if one is waiting, otherwise everything received. Returns
  // whether the pass found anything to do.
  bool Pass();
  // Shows and records what the serial service holds, a burst at a time, up
  // to kReceivePassBytes, so that a flood still lets keys be looked at
  // between passes; true when at least one character came.
  bool ReceivePending();

  const vexal::Text255& TypedLine() const { return typedLine_; }
  bool QuitRequested() const { return quitRequested_; }

 private:
  void HandleKey(std::uint8_t key);
  void HandleOrdinaryKey(std::uint8_t key);
  void HandleTypedCharacter(std::uint8_t key);

  crtx::Console& console_;
  serial::SerialPort& serial_;
  ScrollBack& scrollBack_;
  TncControl& tnc_;
  CommandMode& commandMode_;
  const config::TerminalSettings& settings_;
  CaptureFile& capture_;
  Idle& idle_;
  LineWatch& lineWatch_;
  const std::uint8_t& activePort_;
  vexal::Text255 typedLine_;
  std::array<std::uint8_t, kReceiveBurstBytes> burst_{};
  CrLfJoin crLf_;
  bool quitRequested_ = false;
};

}  // namespace terminal
