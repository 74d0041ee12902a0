// ByteQueue<N>: a fixed ring of bytes, first in first out. Made once; pushing
// and popping never allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tnc {

template <std::size_t N>
class ByteQueue {
 public:
  static constexpr std::size_t kCapacity = N;

  std::size_t Size() const { return size_; }
  std::size_t Free() const { return N - size_; }
  bool Empty() const { return size_ == 0; }

  // False (and nothing stored) when full.
  bool Push(std::uint8_t b) {
    if (size_ == N) return false;
    bytes_[(head_ + size_) % N] = b;
    ++size_;
    return true;
  }
  // Stores all n bytes or none.
  bool Push(const std::uint8_t* data, std::size_t n) {
    if (n > Free()) return false;
    for (std::size_t i = 0; i < n; ++i) Push(data[i]);
    return true;
  }

  std::uint8_t Pop() {
    const std::uint8_t b = bytes_[head_];
    head_ = (head_ + 1) % N;
    --size_;
    return b;
  }
  // Up to capacity bytes out, oldest first; returns the count.
  std::size_t Pop(std::uint8_t* out, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && size_ > 0) out[n++] = Pop();
    return n;
  }
  std::uint8_t Peek(std::size_t i) const { return bytes_[(head_ + i) % N]; }
  void Clear() { head_ = size_ = 0; }

 private:
  std::array<std::uint8_t, N> bytes_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tnc
