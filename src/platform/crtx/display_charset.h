// The character set received text is shown in, and the one typed
// characters are sent in. Only the screen and the keys' way to the line see
// it: the line's bytes, the capture, the scroll-back and transfers do not.
//
// Received bytes (after the display filter) are decoded from the chosen set
// and written in the console's own: UTF-8, or the locale's code set when the
// console uses another one. Conversion is glibc's iconv, opened at start-up;
// the single-byte sets become tables then, so a received byte costs a table
// look-up. A character that arrives in pieces is held (at most 4 bytes) and
// shown once, whole. Decoded C1 controls (U+0080..U+009F) are dropped.
//   auto    CP437 or UTF-8, judged over whole runs of text (Judge): a
//           judgment sticks until a run brings evidence against it, so the
//           CP437 box corners that happen to be valid UTF-8 (C4 BF, CD BB)
//           stay corners on a CP437 station; until the first judgment valid
//           UTF-8 passes and any other byte is read as CP437
//   cp437, cp932, latin1   that code page
//   utf8    UTF-8; a byte that is not is shown as U+FFFD
//   raw     bytes as they come (the display filter then takes 0x80..0x9F
//           as the controls a raw 8-bit terminal sees in them)
// In auto and cp437 the C0 codes that the DOS console drew as characters
// (code 20 as a pilcrow, 00 as a blank) show as those glyphs when the
// display filter hands them over as text (see DosControlGlyphs).
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crtx {

enum class Charset : std::uint8_t { kAuto, kCp437, kCp932, kLatin1, kUtf8, kRaw };

// The name as the command line spells it (small letters); false when unknown.
bool CharsetFromName(std::string_view name, Charset& out);

class DisplayCharset {
 public:
  // What one Feed, Flush or key may write at most.
  static constexpr std::size_t kMaxOut = 32;

  DisplayCharset() = default;  // raw until Open
  ~DisplayCharset();
  DisplayCharset(const DisplayCharset&) = delete;
  DisplayCharset& operator=(const DisplayCharset&) = delete;

  // consoleCodeset: nl_langinfo(CODESET), or null. False when iconv lacks a
  // conversion that the set needs; the set is then raw.
  bool Open(Charset charset, const char* consoleCodeset);
  Charset Current() const { return charset_; }

  // Whether this set draws the DOS console's glyphs of C0 codes.
  bool DosControlGlyphs() const { return charset_ == Charset::kAuto || charset_ == Charset::kCp437; }

  // auto: weighs the run's bytes above ASCII as UTF-8 or CP437 and keeps or
  // changes the judgment the next bytes are decoded by. Other sets: nothing.
  void Judge(const std::uint8_t* bytes, std::size_t n);
  // auto's judgment now: true while text is read as CP437 alone.
  bool JudgedCp437() const { return judgedCp437_; }

  // One byte of received text; writes what the console shows into out and
  // returns the count (0 while a character is incomplete).
  std::size_t Feed(std::uint8_t c, std::uint8_t* out);
  // A run of text bytes (none below 0x20, no DEL), converted as Feed would
  // one by one, straight into out: starts at in, stops before the first
  // byte that is not text, at end, or when fewer than kMaxOut bytes of room
  // are left; moves in past what it took and returns the count written.
  std::size_t FeedText(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t* out,
                       std::size_t room);
  // A character left incomplete (a control follows, or the text ends):
  // shown as one replacement character.
  std::size_t Flush(std::uint8_t* out);
  // Nothing held: an ASCII byte shows as itself.
  bool Idle() const { return pending_.count == 0; }

  // One byte typed on the console (UTF-8 on a UTF-8 console); writes the
  // bytes for the line into out and returns the count, 0 while a character
  // is incomplete. A character the code page lacks goes as "?".
  std::size_t KeyToLine(std::uint8_t c, std::uint8_t* out);

 private:
  struct Glyph {
    std::array<std::uint8_t, 8> bytes{};
    std::uint8_t length = 0;
  };

  bool BuildTable(const char* from);
  std::size_t DecodeUtf8(std::uint8_t c, std::uint8_t* out);
  std::size_t DecodeCp932(std::uint8_t c, std::uint8_t* out);
  // The held bytes, which did not make a character, in the fallback form.
  std::size_t Reject(std::uint8_t* out);
  std::size_t Single(std::uint8_t c, std::uint8_t* out) const;
  // A decoded character in the console's set; C1 controls give nothing.
  std::size_t ShowUtf8(const std::uint8_t* utf8, std::size_t n, std::uint8_t* out);
  static std::size_t Put(const Glyph& glyph, std::uint8_t* out);

  Charset charset_ = Charset::kRaw;
  bool utf8Console_ = true;
  iconv_t toConsole_ = reinterpret_cast<iconv_t>(-1);  // UTF-8 to the console's set
  iconv_t fromCp932_ = reinterpret_cast<iconv_t>(-1);
  iconv_t toLine_ = reinterpret_cast<iconv_t>(-1);     // typed UTF-8 to the code page
  std::array<Glyph, 128> high_{};  // bytes 0x80..0xFF of a single-byte set
  std::array<Glyph, 32> low_{};    // C0 codes as the DOS console drew them
  bool judgedCp437_ = false;
  Glyph replacement_;               // U+FFFD in the console's set
  // The first bytes of a character whose rest has not come yet.
  struct HeldCharacter {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t count = 0;
    std::size_t need = 0;  // bytes the character has in all
    void Start(std::uint8_t first, std::size_t length) {
      bytes[0] = first;
      count = 1;
      need = length;
    }
  };
  HeldCharacter pending_;  // shown
  HeldCharacter typed_;
};

}  // namespace crtx
