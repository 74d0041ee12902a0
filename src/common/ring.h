// Ring<T, N>: a fixed queue of at most N items, oldest first, kept in place.
// Made once; pushing and popping never allocate.
#pragma once

#include <array>
#include <cstddef>

namespace vexal {

template <typename T, std::size_t N>
class Ring {
 public:
  std::size_t Size() const { return count_; }
  std::size_t Room() const { return N - count_; }
  bool Empty() const { return count_ == 0; }
  void Clear() { count_ = 0; }

  // False (and nothing kept) when full.
  bool Push(const T& item) {
    if (count_ == N) return false;
    items_[(head_ + count_++) % N] = item;
    return true;
  }
  // All n items or none (false).
  bool PushAll(const T* data, std::size_t n) {
    if (n > Room()) return false;
    for (std::size_t i = 0; i < n; ++i) Push(data[i]);
    return true;
  }
  // Makes room by dropping the oldest, for queues where the newest counts more.
  void PushDroppingOldest(const T& item) {
    if (count_ == N) Drop(1);
    Push(item);
  }
  bool Pop(T& out) {
    if (count_ == 0) return false;
    out = items_[head_];
    Drop(1);
    return true;
  }
  // The oldest, taken out; only when not Empty().
  T Pop() {
    T item = items_[head_];
    Drop(1);
    return item;
  }
  // The i-th oldest; i below Size().
  const T& At(std::size_t i) const { return items_[(head_ + i) % N]; }
  T& At(std::size_t i) { return items_[(head_ + i) % N]; }
  void Drop(std::size_t n) {
    if (n > count_) n = count_;
    head_ = (head_ + n) % N;
    count_ -= n;
  }
  // Up to n items in; how many were taken.
  std::size_t Write(const T* data, std::size_t n) {
    std::size_t k = 0;
    while (k < n && Push(data[k])) ++k;
    return k;
  }
  // Up to n of the oldest items out; how many.
  std::size_t Read(T* out, std::size_t n) {
    std::size_t k = 0;
    while (k < n && Pop(out[k])) ++k;
    return k;
  }

 private:
  std::array<T, N> items_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace vexal
