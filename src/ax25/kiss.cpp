#include "ax25/kiss.h"

namespace ax25 {

namespace {
constexpr auto kReturnByte = static_cast<std::uint8_t>(KissCommand::kReturn);
}

void KissDecoder::Reset() {
  length_ = 0;
  escaped_ = overflow_ = inFrame_ = false;
}

bool KissDecoder::Feed(std::uint8_t b, KissFrame& out) {
  if (b == kFend) {
    const bool complete = inFrame_ && length_ > 0 && !overflow_;
    inFrame_ = true;  // one FEND both ends a frame and opens the next
    escaped_ = overflow_ = false;
    const std::size_t n = length_;
    length_ = 0;
    if (!complete) return false;
    const std::uint8_t type = buffer_[0];
    out.port = type == kReturnByte ? 0 : static_cast<std::uint8_t>(type >> 4);
    out.command = type == kReturnByte ? KissCommand::kReturn
                                      : static_cast<KissCommand>(type & 0x0F);
    out.data = buffer_.data() + 1;
    out.length = n - 1;
    return true;
  }
  if (!inFrame_ || overflow_) return false;
  if (escaped_) {
    escaped_ = false;
    if (b == kTfend) {
      b = kFend;
    } else if (b == kTfesc) {
      b = kFesc;
    }  // FESC before any other byte: the byte as it stands
  } else if (b == kFesc) {
    escaped_ = true;
    return false;
  }
  if (length_ == kMaxFrame) {
    overflow_ = true;
    return false;
  }
  buffer_[length_++] = b;
  return false;
}

std::size_t KissEncode(std::uint8_t port, KissCommand command, const std::uint8_t* data,
                       std::size_t n, std::uint8_t* out, std::size_t capacity) {
  if (capacity < KissEncodedSize(n)) return 0;
  std::size_t k = 0;
  auto put = [&](std::uint8_t b) {
    if (b == kFend) {
      out[k++] = kFesc;
      out[k++] = kTfend;
    } else if (b == kFesc) {
      out[k++] = kFesc;
      out[k++] = kTfesc;
    } else {
      out[k++] = b;
    }
  };
  out[k++] = kFend;
  put(command == KissCommand::kReturn
          ? kReturnByte
          : static_cast<std::uint8_t>(((port & kMaxKissPort) << 4) |
                                      (static_cast<std::uint8_t>(command) & 0x0F)));
  for (std::size_t i = 0; i < n; ++i) put(data[i]);
  out[k++] = kFend;
  return k;
}

}  // namespace ax25
