// The byte sequences with which the terminal drives the TNC itself: out of
// KISS mode, into its command mode, the start-up commands, and transparent
// mode on and off around transfers. The sequences send and wait; the answers
// looked at are the "cmd:" prompt and a YAPP SI that comes while the TNC's
// answer to TRANS is drained.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/crtx/console.h"
#include "serial/serial_port.h"
#include "config/terminal_settings.h"
#include "yapp/clock_waits.h"

namespace terminal {

inline constexpr std::string_view kKissExitFrame = "\xC0\xFF\xC0";
inline constexpr std::string_view kCommandModeCall = "\x03\r";
inline constexpr std::string_view kTransparentOnFirst = "CP ON\r";
inline constexpr std::string_view kTransparentOnSecond = "TRANS\r";
inline constexpr std::string_view kTransparentEscape = "\x03\x03\x03";
inline constexpr std::string_view kTransparentOffFirst = "\x03" "CP OFF\r";
inline constexpr std::string_view kTransparentOffSecond = "\x03" "CONV\r";
inline constexpr std::string_view kTncPrompt = "cmd:";

// A TNC that sends no prompt for this long is given up on, so a silent or
// disconnected TNC cannot hold the terminal.
inline constexpr std::uint8_t kPromptWaitSeconds = 10;
inline constexpr std::string_view kNoPromptMessage = "No TNC prompt ...";
// Without a prompt the TNC may be in transparent mode on a connection, where
// commands would reach the remote station as text.
inline constexpr std::string_view kStartUpNotSent = "TNC not answering: start-up commands not sent ...";
inline constexpr std::string_view kTransferNotStarted = "TNC not answering: transfer not started ...";
// A YAPP SI split by the end of the drain: how long its second byte may take.
inline constexpr std::uint8_t kSplitInitSeconds = 2;

// Polls TncDrain and TncShowPending count (they never idle).
inline constexpr int kDrainPolls = 100;
inline constexpr int kShowPendingIdlePolls = 10;

class TncControl {
 public:
  // Called by TncWaitPrompt after a poll found nothing: the platform's idle
  // wait (blocks until serial input or the deadline of the seconds clock).
  // Null: a short sleep.
  using IdleHook = std::function<void()>;

  TncControl(serial::SerialPort& port, yapp::ClockWaits& waits,
             const config::TerminalSettings& settings, crtx::Console& console,
             IdleHook idle = nullptr);

  // The bytes of text in order; nothing added.
  void TncSend(std::uint8_t port, std::string_view text);
  // The KISS exit frame C0 FF C0.
  void TncKissOff(std::uint8_t port);
  // Reads (not shown) until "cmd:" has come and nothing more is waiting.
  // Gives up after kPromptWaitSeconds without the prompt, writes
  // kNoPromptMessage as a line, and returns false.
  bool TncWaitPrompt(std::uint8_t port);
  // Shows what arrives, as the terminal loop does, until the 11th poll that
  // found nothing.
  void TncShowPending(std::uint8_t port);
  // Discards what arrives until the 100th poll that found nothing.
  void TncDrain(std::uint8_t port);
  // KISS exit and break as configured, the start-up command block (not sent
  // when the prompt does not come), and the TNC left at its command prompt.
  void TncStartUp(std::uint8_t port);
  // Into transparent mode ("CP ON", "TRANS"). False when a prompt did not
  // come: the next command is not sent, and the TNC is not in transparent
  // mode, so the caller starts no transfer. yappInit (if given) tells whether
  // a YAPP SI came during the drain after TRANS; it is consumed here, so a
  // download must take it as received.
  bool TncEnterTransparent(std::uint8_t port, bool* yappInit = nullptr);
  // Back into converse mode ("CP OFF", "CONV"). False when a prompt did not
  // come; the sequence is still sent to its end, since the TNC must not be
  // left in transparent mode.
  bool TncLeaveTransparent(std::uint8_t port);

 private:
  // Ctrl-C CR, or a break when StartSendBreak is "ON".
  void CallCommandMode(std::uint8_t port);
  // Two commands, each sent after a prompt; false when a prompt did not come.
  bool SendAfterPrompts(std::uint8_t port, std::string_view first, std::string_view second);
  // TncDrain, which also reports whether the bytes held a YAPP SI (05 01).
  bool DrainSeeingInit(std::uint8_t port);
  void Idle();

  serial::SerialPort& port_;
  yapp::ClockWaits& waits_;
  const config::TerminalSettings& settings_;
  crtx::Console& console_;
  IdleHook idle_;
};

}  // namespace terminal
