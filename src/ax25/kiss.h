// KISS framing between a host and a KISS TNC: FEND starts and ends frames,
// FESC TFEND and FESC TFESC stand for the two special bytes inside them. The
// first byte of a frame holds the radio port in its high nibble and the
// command in its low one: data (an AX.25 frame) or one of the parameters the
// TNC keys its transmitter by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/frame.h"

namespace ax25 {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;
inline constexpr std::uint8_t kMaxKissPort = 15;

enum class KissCommand : std::uint8_t {
  kData = 0x00,
  kTxDelay = 0x01,   // in 10 ms
  kPersist = 0x02,   // p * 256 - 1
  kSlotTime = 0x03,  // in 10 ms
  kTxTail = 0x04,    // in 10 ms
  kFullDuplex = 0x05,
  kReturn = 0xFF,  // the whole byte, port nibble included: leave KISS mode
};

struct KissFrame {
  std::uint8_t port = 0;
  KissCommand command = KissCommand::kData;
  const std::uint8_t* data = nullptr;  // valid until the decoder's next Feed
  std::size_t length = 0;
};

// Bytes of the line in, whole frames out. A frame longer than kMaxFrame is
// dropped whole; bytes before the first FEND belong to no frame.
class KissDecoder {
 public:
  static constexpr std::size_t kMaxFrame = 1 + kMaxFrameBytes;

  // Feeds one byte; true when it completed a non-empty frame.
  bool Feed(std::uint8_t b, KissFrame& out);
  void Reset();

 private:
  std::array<std::uint8_t, kMaxFrame> buffer_{};
  std::size_t length_ = 0;
  bool escaped_ = false;
  bool overflow_ = false;
  bool inFrame_ = false;
};

// The largest encoding of a frame of n bytes: every byte escaped, the
// command byte and two FENDs.
constexpr std::size_t KissEncodedSize(std::size_t n) { return 2 * (n + 1) + 2; }

// FEND, the port and command byte, the escaped data, FEND; returns the count
// written, or 0 when capacity is less than KissEncodedSize(n).
std::size_t KissEncode(std::uint8_t port, KissCommand command, const std::uint8_t* data,
                       std::size_t n, std::uint8_t* out, std::size_t capacity);

}  // namespace ax25
