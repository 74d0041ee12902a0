#include "tnc/kiss_codec.h"

namespace tnc {

void KissDecoder::Reset() {
  length_ = 0;
  escaped_ = overflow_ = inFrame_ = false;
}

bool KissDecoder::Feed(std::uint8_t b, Frame& out) {
  if (b == kFend) {
    const bool complete = inFrame_ && length_ > 0 && !overflow_;
    inFrame_ = true;  // a FEND both ends one frame and opens the next
    escaped_ = overflow_ = false;
    const std::size_t n = length_;
    length_ = 0;
    if (!complete) return false;
    out.command = buffer_[0];
    out.data = buffer_.data() + 1;
    out.length = n - 1;
    return true;
  }
  if (!inFrame_) return false;  // bytes before the first FEND belong to no frame
  if (escaped_) {
    escaped_ = false;
    if (b == kTfend) {
      b = kFend;
    } else if (b == kTfesc) {
      b = kFesc;
    }  // any other byte after FESC is taken as it stands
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

std::size_t KissEncode(std::uint8_t command, const std::uint8_t* data, std::size_t n,
                       std::uint8_t* out, std::size_t capacity) {
  std::size_t k = 0;
  auto put = [&](std::uint8_t b) {
    if (k < capacity) out[k] = b;
    ++k;
  };
  auto putEscaped = [&](std::uint8_t b) {
    if (b == kFend) {
      put(kFesc);
      put(kTfend);
    } else if (b == kFesc) {
      put(kFesc);
      put(kTfesc);
    } else {
      put(b);
    }
  };
  put(kFend);
  putEscaped(command);
  for (std::size_t i = 0; i < n; ++i) putEscaped(data[i]);
  put(kFend);
  return k <= capacity ? k : 0;
}

}  // namespace tnc
