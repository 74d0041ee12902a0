#include "tncsim/radio_link.h"

#include <algorithm>

namespace tncsim {

tnc::Micros LinkDirection::AirTime(std::size_t bytes) {
  if (timing_.rateBitsPerSecond == 0) return 0;
  const std::uint64_t bitMicros = bytes * 8ULL * tnc::kMicrosPerSecond + remainder_;
  remainder_ = bitMicros % timing_.rateBitsPerSecond;
  return bitMicros / timing_.rateBitsPerSecond;
}

bool LinkDirection::Send(FrameKind kind, const std::uint8_t* data, std::size_t n, tnc::Micros now) {
  if (count_ == kFrames) return false;
  n = std::min(n, kMaxFrameBytes);
  Frame& f = frames_[(head_ + count_) % kFrames];
  f.kind = kind;
  f.length = static_cast<std::uint16_t>(n);
  std::copy(data, data + n, f.data.begin());
  // An idle channel starts the frame now; a busy one after the frame before.
  const tnc::Micros start = std::max(busyUntil_, now);
  busyUntil_ = start + AirTime(kind == FrameKind::kData ? n : kControlFrameBytes);
  f.deliverAt = busyUntil_ + timing_.delay;
  ++count_;
  return true;
}

const Frame* LinkDirection::Arrived(tnc::Micros now) const {
  if (count_ == 0 || frames_[head_].deliverAt > now) return nullptr;
  return &frames_[head_];
}

void LinkDirection::PopFront() {
  if (count_ == 0) return;
  head_ = (head_ + 1) % kFrames;
  --count_;
}

tnc::Micros LinkDirection::NextArrival() const {
  return count_ == 0 ? tnc::kNever : frames_[head_].deliverAt;
}

void LinkDirection::Clear() {
  head_ = count_ = 0;
}

}  // namespace tncsim
