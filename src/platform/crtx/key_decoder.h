// Turns the byte stream of a host terminal's keyboard into key numbers and
// plain bytes.
//
// Cursor and function keys arrive as escape sequences (CSI "ESC [" and SS3
// "ESC O" forms of xterm, VT220 and the Linux console). A sequence that
// completes and names a known key gives its key number; anything else is
// given back as the bytes it was made of, so nothing typed is ever lost. A
// lone ESC is the ESC key once nothing has followed it for kLoneEscMs.
// Pure: bytes and times in, results out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crtx {

// How long an ESC (or an unfinished sequence) waits for its next byte.
inline constexpr std::uint64_t kLoneEscMs = 25;

// A recognised key the PC-98 keyboard has no counterpart for (End): it
// types nothing.
inline constexpr int kKeyNone = 0;

struct DecodeResult {
  // Longest sequence kept while waiting for its end; one byte more is broken.
  static constexpr std::size_t kMaxSequence = 16;
  bool hasKey = false;
  int key = kKeyNone;  // key number 1..56, or kKeyNone; given before bytes
  std::array<std::uint8_t, kMaxSequence + 1> bytes{};
  std::size_t byteCount = 0;
};

class KeyDecoder {
 public:
  // One byte received at nowMs.
  DecodeResult Feed(std::uint8_t byte, std::uint64_t nowMs);
  // Gives back an unfinished sequence whose time ran out (a lone ESC).
  DecodeResult Expire(std::uint64_t nowMs);
  // An unfinished sequence is waiting for more bytes.
  bool Pending() const { return length_ > 0; }
  // Milliseconds until Expire would act (0 when due or nothing pending).
  std::uint64_t MsUntilExpiry(std::uint64_t nowMs) const;

 private:
  enum class Form { kEsc, kCsi, kLinuxFunction, kSs3 };

  // A byte outside any sequence: ESC starts one, any other goes out as it came.
  void Begin(std::uint8_t byte, std::uint64_t nowMs, DecodeResult& result);
  void Append(std::uint8_t byte, std::uint64_t nowMs);
  void FlushTo(DecodeResult& result);
  void Complete(std::uint8_t final, DecodeResult& result);

  std::array<std::uint8_t, DecodeResult::kMaxSequence> bytes_{};
  std::size_t length_ = 0;
  Form form_ = Form::kEsc;
  std::uint64_t lastByteMs_ = 0;
};

// The key number of a complete sequence, kKeyNone for a known key without a
// counterpart, or -1 for an unknown one. body is what follows ESC: "[15;2~",
// "OP", "[[A".
int KeyNumberOfSequence(const std::uint8_t* body, std::size_t n);

}  // namespace crtx
