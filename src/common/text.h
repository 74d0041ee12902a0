// Text<N>: a byte string of at most N bytes with a length, kept in place.
//
// Assignment and appending cut at N, as a length-prefixed string does; bytes
// are unsigned and 00 bytes are ordinary content (YAPP headers carry them).
// Nothing is ever allocated, so a Text can live in a module's fixed state.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexal {

// Capitals for the letters a to z only; every other character stays as it is.
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <std::size_t N>
class Text {
  static_assert(N >= 1 && N <= 255, "a Text holds at most 255 bytes");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr Text() = default;
  constexpr Text(std::string_view s) { Assign(s); }  // NOLINT: implicit by design

  template <std::size_t M>
  constexpr Text(const Text<M>& other) {  // NOLINT: cut like any assignment
    Assign(other.View());
  }

  constexpr void Clear() { length_ = 0; }

  constexpr void Assign(std::string_view s) {
    length_ = 0;
    Append(s);
  }
  constexpr void Assign(const std::uint8_t* data, std::size_t n) {
    length_ = 0;
    Append(data, n);
  }

  constexpr void Append(std::string_view s) {
    std::size_t n = Room(s.size());
    for (std::size_t i = 0; i < n; ++i) bytes_[length_ + i] = static_cast<std::uint8_t>(s[i]);
    length_ = static_cast<std::uint8_t>(length_ + n);
  }
  constexpr void Append(const std::uint8_t* data, std::size_t n) {
    n = Room(n);
    std::copy_n(data, n, bytes_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
  }
  template <std::size_t M>
  constexpr void Append(const Text<M>& other) {
    Append(other.View());
  }
  // One byte; dropped when the text is full.
  constexpr void Append(std::uint8_t c) {
    if (length_ < N) bytes_[length_++] = c;
  }
  constexpr void Append(char c) { Append(static_cast<std::uint8_t>(c)); }

  // Drops the last byte, if there is one.
  constexpr void DropLast() {
    if (length_ > 0) --length_;
  }
  // Keeps only the first n bytes.
  constexpr void Truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }

  constexpr std::size_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  constexpr bool Full() const { return length_ == N; }
  constexpr const std::uint8_t* Data() const { return bytes_.data(); }
  constexpr std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  constexpr std::uint8_t Last() const { return length_ ? bytes_[length_ - 1] : 0; }

  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes_.data()), length_};
  }

  // The first n bytes (all of it when n is longer).
  Text First(std::size_t n) const {
    Text t;
    t.Assign(bytes_.data(), n < length_ ? n : length_);
    return t;
  }

  // Position of the first occurrence of s, or kNotFound.
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  std::size_t Find(std::string_view s) const {
    std::size_t at = View().find(s);
    return at == std::string_view::npos ? kNotFound : at;
  }
  bool Contains(std::string_view s) const { return Find(s) != kNotFound; }

  // Exact comparison, bytes and length.
  bool operator==(std::string_view s) const { return View() == s; }
  template <std::size_t M>
  bool operator==(const Text<M>& other) const {
    return View() == other.View();
  }

  // Capitals for the letters a to z only; every other byte stays as it is.
  Text Upper() const {
    Text t = *this;
    for (std::size_t i = 0; i < t.length_; ++i) t.bytes_[i] = UpperByte(t.bytes_[i]);
    return t;
  }
  static constexpr std::uint8_t UpperByte(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
  }

  // Decimal reading: leading blanks skipped, then an optional sign and digits.
  // Text that is not a number gives 0; digits after the number are ignored.
  // A number too long for the result wraps, so its low bits are still right
  // for the callers that keep only those.
  long ToNumber() const {
    std::size_t i = 0;
    while (i < length_ && bytes_[i] == ' ') ++i;
    bool negative = false;
    if (i < length_ && (bytes_[i] == '-' || bytes_[i] == '+')) {
      negative = bytes_[i] == '-';
      ++i;
    }
    unsigned long value = 0;
    for (; i < length_ && bytes_[i] >= '0' && bytes_[i] <= '9'; ++i) {
      value = value * 10 + static_cast<unsigned long>(bytes_[i] - '0');
    }
    return static_cast<long>(negative ? 0UL - value : value);
  }

  // Decimal writing of a number, replacing the contents. In 64 bits even
  // where long has 32: sizes, counts and free space above 2^31 stay right.
  static Text FromNumber(std::int64_t value) {
    char digits[24];
    std::size_t n = 0;
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    Text t;
    if (value < 0) t.Append('-');
    while (n > 0) t.Append(digits[--n]);
    return t;
  }

 private:
  // How many of n more bytes still fit.
  constexpr std::size_t Room(std::size_t n) const { return n < N - length_ ? n : N - length_; }

  std::array<std::uint8_t, N> bytes_{};
  std::uint8_t length_ = 0;
};

using Text255 = Text<255>;

}  // namespace vexal
