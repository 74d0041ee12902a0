// The console kit: buffered screen output with the ANSI sequences of the
// screen operations, the keyboard with host key sequences decoded through the
// 56-entry key table, the echoing line input, and the break check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console_device.h"
#include "platform/crtx/exit_routine.h"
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

// Arrows type Ctrl+E, Ctrl+S, Ctrl+D, Ctrl+X; Page Up / Page Down type Ctrl+W /
// Ctrl+Z; every other key types nothing.
KeyTable DefaultKeyTable();

class Console {
 public:
  Console(ConsoleDevice& device, dos::Clock& clock, ExitRoutine& exitRoutine);

  // Output, buffered; see Flush for when it reaches the device.
  void Put(std::uint8_t c);
  void Write(std::string_view s);
  template <std::size_t N>
  void Write(const vexal::Text<N>& t) { Write(t.View()); }
  void LineEnd();                        // CR LF
  void WriteLine(std::string_view s);    // s, then CR LF
  void Flush();

  void ScreenClear();                    // ESC [2J, then the cursor home
  void ScreenGoto(int column, int row);  // ESC [row;columnH, both from 1
  void ScreenInsertLine();               // ESC [1L
  void ScreenDeleteLine();               // ESC [1M
  void ScreenColour(int foreground);     // 0..7, one SGR sequence
  void ScreenReverse(bool on);           // one SGR sequence
  void ScreenDelay(std::uint32_t ms);    // flushes, then pauses

  // One key code at a time; a key's definition arrives as a burst of codes.
  // With the break check on, Ctrl-C read here ends the program with 255.
  bool KeyAvailable();
  std::uint8_t KeyRead();                // waits (idling, not spinning)

  // The echoing line editor: printable characters echoed, BS erases, CR ends
  // the line (not stored), at most 255 characters.
  void ReadLine(vexal::Text<255>& line);

  void SetBreakCheck(bool on);
  bool BreakCheck() const;

  void SetKeyTable(const KeyTable& table);
  const KeyTable& Keys() const;

  // Hands the tty to a child program and takes it back afterwards.
  void Release();
  void Acquire();

  // For the idle wait: the keyboard descriptor, and whether decoded key
  // codes are already waiting inside the kit.
  int InputFd() const;
  bool KeysBuffered() const;

 private:
  // Implementation state lives here (fixed buffers, decoder state).
  struct State;
  ConsoleDevice& device_;
  dos::Clock& clock_;
  ExitRoutine& exit_;
};

}  // namespace crtx
