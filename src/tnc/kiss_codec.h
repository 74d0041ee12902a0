// KISS framing between the host and the TNC: FEND ends and starts frames,
// FESC TFEND and FESC TFESC stand for the two special bytes inside them.
// The first byte of a frame is its command (port in the high nibble); the
// frame FEND FF FEND asks the TNC to leave KISS mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tnc {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;
inline constexpr std::uint8_t kKissReturn = 0xFF;  // command byte: leave KISS mode
inline constexpr std::uint8_t kKissData = 0x00;    // command nibble: a data frame

class KissDecoder {
 public:
  static constexpr std::size_t kMaxFrame = 512;

  // A whole frame has come: command byte and payload.
  struct Frame {
    std::uint8_t command = 0;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
  };

  // Feeds one byte; true when it completed a non-empty frame, which stays
  // valid until the next call. Frames longer than kMaxFrame are dropped whole.
  bool Feed(std::uint8_t b, Frame& out);
  void Reset();

 private:
  std::array<std::uint8_t, kMaxFrame> buffer_{};
  std::size_t length_ = 0;
  bool escaped_ = false;
  bool overflow_ = false;
  bool inFrame_ = false;
};

// The frame FEND command data FEND into out; returns its length, or 0 when
// out (which needs 2 * n + 3 bytes at most) is too small.
std::size_t KissEncode(std::uint8_t command, const std::uint8_t* data, std::size_t n,
                       std::uint8_t* out, std::size_t capacity);

}  // namespace tnc
