// The console kit: buffered screen output with the ANSI sequences of the
// screen operations, the keyboard with host key sequences decoded through the
// 56-entry key table, the echoing line input, and the break check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console_device.h"
#include "platform/crtx/display_charset.h"
#include "platform/crtx/display_filter.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/key_decoder.h"
#include "platform/dos/clock.h"

namespace crtx {

// Key numbers of the PC-98 function-key service, 1..56.
inline constexpr int kKeyCount = 56;
enum KeyNumber : int {
  kKeyF1 = 1,            // F1..F10 are 1..10
  kKeyShiftF1 = 11,      // SHIFT+F1..SHIFT+F10 are 11..20
  kKeyRollUp = 21,       // Page Up on the host
  kKeyRollDown = 22,     // Page Down on the host
  kKeyIns = 23,
  kKeyDel = 24,
  kKeyUp = 25,
  kKeyLeft = 26,
  kKeyRight = 27,
  kKeyDown = 28,
  kKeyHomeClr = 29,
  kKeyHelp = 30,
  kKeyShiftHomeClr = 31,
  // 32..56: the further keys of machines that have them.
};

// What a key types: up to 15 bytes. A definition that begins with 0xFE
// carries a 5-byte label first; only the bytes after the label are typed.
using KeyDefinition = vexal::Text<16>;
using KeyTable = std::array<KeyDefinition, kKeyCount>;  // index = key number - 1
inline constexpr std::uint8_t kKeyLabelMark = 0xFE;
inline constexpr std::size_t kKeyLabelBlock = 6;  // the mark and 5 label bytes

// The bytes a definition types: all of it, or what follows the label block.
std::string_view KeyTypes(const KeyDefinition& definition);

// Arrows type Ctrl+E, Ctrl+S, Ctrl+D, Ctrl+X; Page Up / Page Down type Ctrl+W /
// Ctrl+Z; every other key types nothing.
KeyTable DefaultKeyTable();

// What is on the screen, drawn again when the program is continued after a
// stop or the window changes size. A full-screen view is laid out for 80x24:
// a larger window shows it as it is, a smaller one shows kWindowTooSmall
// instead (and keys wait) until the window is large enough again. A view
// without Redraw is a screen of lines that stays as it is (command mode).
struct ScreenView {
  std::function<void()> redraw;
  bool fullScreen = false;
};
inline constexpr int kViewRows = 24;
inline constexpr int kViewColumns = 80;
inline constexpr std::string_view kWindowTooSmall =
    "This screen needs a window of at least 80x24. Please make the window larger.";

class Console {
 public:
  // Registers an exit hook that flushes the output, so the last words reach
  // the screen before the tty is put back.
  Console(ConsoleDevice& device, dos::Clock& clock, ExitRoutine& exitRoutine);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  static constexpr std::size_t kOutputBufferSize = 16384;

  // Output, buffered; see Flush for when it reaches the device.
  void Put(std::uint8_t c);
  void Write(std::string_view s);
  template <std::size_t N>
  void Write(const vexal::Text<N>& t) { Write(t.View()); }
  void LineEnd();                        // CR LF
  void WriteLine(std::string_view s);    // s, then CR LF
  void Flush();

  // The display path for bytes from outside (the line, a remote's header):
  // the display filter first, so the remote cannot drive the user's
  // terminal, then the character set's conversion. What the program draws
  // itself goes through Put and Write.
  void Show(std::uint8_t c);
  void Show(std::string_view bytes);
  // A received line end: a character left incomplete is shown first.
  void ShowLineEnd();
  // Drops a sequence left open at the end of a text that stands alone.
  void ShowEnd();

  // The character set of the display path and of typed characters (start-up;
  // raw until set). False when iconv lacks it; the display stays raw.
  bool SetCharset(Charset charset, const char* consoleCodeset);
  // A typed byte on its way to the line: the bytes to send, 0 while the
  // character is incomplete (at most DisplayCharset::kMaxOut).
  std::size_t KeyToLine(std::uint8_t key, std::uint8_t* out) { return charset_.KeyToLine(key, out); }

  void ScreenClear();                    // ESC [2J, then the cursor home ESC [H
  void ScreenGoto(int column, int row);  // ESC [row;columnH, both from 1
  void ScreenInsertLine();               // ESC [1L
  void ScreenDeleteLine();               // ESC [1M
  // ESC [3cm for colour c (taken modulo 8).
  void ScreenColour(int foreground);
  // On: ESC [7m. Off: ESC [0m, or ESC [0;3cm once a colour c was chosen, so
  // that leaving reverse video keeps the colour.
  void ScreenReverse(bool on);
  void ScreenDelay(std::uint32_t ms);    // flushes, then pauses

  // One key code at a time; a key's definition arrives as a burst of codes.
  // With the break check on, Ctrl-C read here ends the program with 255.
  bool KeyAvailable();
  std::uint8_t KeyRead();                // waits (idling, not spinning)

  // The echoing line editor: printable characters and bytes from 128 up
  // echoed, BS or DEL erases (BS blank BS), CR ends the line (not stored,
  // echoed as CR LF), at most 255 characters, other control keys ignored.
  void ReadLine(vexal::Text<255>& line);
  // The same at a menu's prompt, where ESC or Ctrl-C typed on the still
  // empty line is the way back: it ends the line (echoed as CR LF, the line
  // empty) and the answer is false.
  bool ReadPromptLine(vexal::Text<255>& line);

  void SetBreakCheck(bool on);
  bool BreakCheck() const;

  // The view now showing (null: none); returns the one before it, which the
  // caller puts back when its view ends.
  const ScreenView* SetView(const ScreenView* view);
  // True while a full-screen view waits for a larger window.
  bool WindowTooSmall() const { return tooSmall_; }

  void SetKeyTable(const KeyTable& table);
  const KeyTable& Keys() const;

  // Hands the tty to a child program (output flushed first) and takes it
  // back afterwards.
  void Release();
  void Acquire();

  // For the idle wait: the keyboard descriptor, and whether decoded key
  // codes are already waiting inside the kit.
  int InputFd() const;
  bool KeysBuffered() const;

 private:
  static constexpr std::size_t kRawSize = 256;
  static constexpr std::size_t kQueueSize = 256;
  // Room a decoded byte may need in the queue: a broken sequence given back
  // whole, or a key's definition.
  static constexpr std::size_t kQueueReserve = DecodeResult::kMaxSequence + 1 + 16;
  // A key wait has no time limit: a signal ends it through the exit
  // routine's wake descriptor.
  static constexpr int kKeyWaitForever = -1;

  void Append(const std::uint8_t* data, std::size_t n);
  void ShowFiltered(std::uint8_t c);
  void ShowText(std::uint8_t c);  // a character's byte, past the filter
  void WriteNumber(int n);
  // Decodes what has arrived; waits at most timeoutMs for the first bytes
  // (negative: no limit).
  void Pump(int timeoutMs);
  void Decode();
  void Deliver(const DecodeResult& result);
  void Push(std::uint8_t code);
  std::uint8_t Pop();  // the oldest queued code; the queue must not be empty
  // Waits until a code is queued (the break check applied) and takes it.
  std::uint8_t NextKey();
  // The line editor; with backKeys, ESC or Ctrl-C on an empty line ends it
  // and gives false.
  bool EditLine(vexal::Text<255>& line, bool backKeys);
  void CheckBreak();
  // Acts on a continue or a change of size: the view drawn again, or the
  // note that the window is too small.
  void CheckView();

  ConsoleDevice& device_;
  dos::Clock& clock_;
  ExitRoutine& exit_;
  ExitRoutine::HookId flushHook_ = 0;

  std::array<std::uint8_t, kOutputBufferSize> output_{};
  std::size_t outputLength_ = 0;
  std::array<std::uint8_t, kRawSize> raw_{};  // read, not yet decoded
  std::size_t rawStart_ = 0;
  std::size_t rawEnd_ = 0;
  KeyDecoder decoder_;
  DisplayFilter filter_;
  DisplayCharset charset_;
  std::array<std::uint8_t, kQueueSize> queue_{};  // decoded key codes, a ring
  std::size_t queueHead_ = 0;
  std::size_t queueCount_ = 0;
  KeyTable keys_;
  bool breakCheck_ = true;
  int colour_ = -1;  // none chosen yet
  const ScreenView* view_ = nullptr;
  bool tooSmall_ = false;
};

// Shows a view for the length of a scope, and puts the one before it back.
class ViewScope {
 public:
  ViewScope(Console& console, const ScreenView& view)
      : console_(console), previous_(console.SetView(&view)) {}
  ~ViewScope() { console_.SetView(previous_); }
  ViewScope(const ViewScope&) = delete;
  ViewScope& operator=(const ViewScope&) = delete;

 private:
  Console& console_;
  const ScreenView* previous_;
};

}  // namespace crtx
