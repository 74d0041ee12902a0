// The display filter: what bytes from outside (the line, a remote's header)
// may do to the user's terminal.
//
// It passes text, BEL, BS, HT, LF and CR, and the control sequences an ANSI
// console of the DOS era acted on:
//   ESC [ n A/B/C/D     cursor up, down, forward, back
//   ESC [ r;c H / f     cursor position
//   ESC [ n J / K       erase in display / line (n = 0, 1, 2)
//   ESC [ ... m         select graphic rendition
//   ESC [ s / u, ESC 7 / ESC 8   save and restore the cursor
//   ESC [ =7h / ?7h / 7h (and l)  wrap mode, always sent as ESC [ ?7h / ?7l
// Everything else is dropped: OSC, DCS, APC, PM and SOS strings up to their
// terminator (or kMaxString bytes, after which the string counts as ended
// and what follows is shown again), queries that make a terminal answer, private modes, key
// redefinition, character-set shifts and designations, other C0 controls,
// and C1 controls (7-bit ESC forms always; the 8-bit bytes 0x80..0x9F only
// when they are controls, see SetEightBitControls). With SetControlGlyphs
// the other C0 codes are handed over as text instead, for a character set
// that draws them as the DOS console did.
//
// A sequence is held until it is complete, so one split across reads is
// judged whole; what is held is at most kMaxHeld bytes, and a longer
// sequence is dropped as it comes. A pure core: bytes in, bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace crtx {

class DisplayFilter {
 public:
  // ESC [, up to 28 parameter bytes, the final byte.
  static constexpr std::size_t kMaxHeld = 32;
  // The longest string that is dropped whole; one that runs on past it (an
  // ESC P with no end) hides nothing after this many bytes.
  static constexpr std::size_t kMaxString = 4096;

  struct Output {
    std::span<const std::uint8_t> bytes;  // valid until the next Feed
    bool text = false;                    // a character's byte, not a control
  };

  // Takes one byte; returns what reaches the screen now (often nothing).
  Output Feed(std::uint8_t c);
  // True when nothing is held and the next printable byte passes as it is.
  bool Ground() const { return state_ == State::kGround; }
  // Drops whatever is held (the end of a remote's text that stands alone).
  void Reset();
  // On: bytes 0x80..0x9F are C1 controls (a terminal fed raw 8-bit bytes
  // takes them so). Off: they are parts of characters, for the character-set
  // conversion, which drops C1 code points itself.
  void SetEightBitControls(bool on) { eightBitControls_ = on; }
  bool EightBitControls() const { return eightBitControls_; }
  // On: C0 codes other than BEL, BS, HT, LF, CR and ESC come out as text
  // (outside sequences; CAN and SUB inside one still abandon it).
  void SetControlGlyphs(bool on) { controlGlyphs_ = on; }
  // Bytes held now (for the bound on what is kept).
  std::size_t Held() const { return heldCount_; }

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,        // after ESC
    kEscapeSkip,    // ESC and intermediates: dropped up to the final byte
    kCsi,           // ESC [ and parameters, held
    kCsiSkip,       // a CSI that is dropped up to its final byte
    kCsiQuote,      // a quoted string inside a CSI (key redefinition)
    kString,        // OSC, DCS, APC, PM, SOS: dropped to the terminator
    kStringEscape,  // ESC inside a string: "\" ends it
  };

  Output Ground(std::uint8_t c);
  Output Control(std::uint8_t c);
  Output Escape(std::uint8_t c);
  Output CsiByte(std::uint8_t c);
  Output CsiFinal(std::uint8_t final);
  Output Emit(std::span<const std::uint8_t> bytes, bool text);
  Output Nothing() const { return {}; }
  void StartCsi();
  void StartString();

  State state_ = State::kGround;
  bool eightBitControls_ = false;
  bool controlGlyphs_ = false;
  std::size_t stringLength_ = 0;  // bytes of the string being dropped
  std::array<std::uint8_t, kMaxHeld> held_{};
  std::size_t heldCount_ = 0;
  std::array<std::uint8_t, 1> single_{};
};

}  // namespace crtx
