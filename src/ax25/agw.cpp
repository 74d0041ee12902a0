#include "ax25/agw.h"

#include <algorithm>

namespace ax25 {

namespace {

// Offsets in the header; the bytes between are reserved and sent as zero.
constexpr std::size_t kPortAt = 0;
constexpr std::size_t kKindAt = 4;
constexpr std::size_t kPidAt = 6;
constexpr std::size_t kFromAt = 8;
constexpr std::size_t kToAt = 18;
constexpr std::size_t kLengthAt = 28;
constexpr std::size_t kLengthBytes = 4;

void ReadCall(const std::uint8_t* in, vexal::Text<kAgwCallBytes>& out) {
  out.Clear();
  for (std::size_t i = 0; i < kAgwCallBytes && in[i] != 0; ++i) out.Append(in[i]);
}

void WriteCall(std::string_view call, std::uint8_t* out) {
  // One byte stays zero so that a reader looking for the end finds it.
  const std::size_t n = std::min(call.size(), kAgwCallBytes - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(call[i]);
}

}  // namespace

void AgwReader::Reset() {
  headerBytes_ = dataBytes_ = 0;
  failed_ = false;
}

std::size_t AgwReader::Feed(const std::uint8_t* data, std::size_t n, AgwFrame& out,
                            bool& frameReady) {
  frameReady = false;
  std::size_t taken = 0;
  if (failed_) return 0;
  if (headerBytes_ < kAgwHeaderBytes) {
    const std::size_t k = std::min(n, kAgwHeaderBytes - headerBytes_);
    std::copy_n(data, k, header_.data() + headerBytes_);
    headerBytes_ += k;
    taken = k;
    if (headerBytes_ < kAgwHeaderBytes) return taken;
    parsed_.port = header_[kPortAt];
    parsed_.kind = static_cast<char>(header_[kKindAt]);
    parsed_.pid = header_[kPidAt];
    ReadCall(header_.data() + kFromAt, parsed_.callFrom);
    ReadCall(header_.data() + kToAt, parsed_.callTo);
    parsed_.dataLength = AgwReadU32(header_.data() + kLengthAt);
    if (parsed_.dataLength > kAgwMaxData) {
      failed_ = true;
      return taken;
    }
    dataBytes_ = 0;
  }
  const std::size_t k = std::min(n - taken, parsed_.dataLength - dataBytes_);
  std::copy_n(data + taken, k, data_.data() + dataBytes_);
  dataBytes_ += k;
  taken += k;
  if (dataBytes_ == parsed_.dataLength) {
    out.header = parsed_;
    out.data = data_.data();
    frameReady = true;
    headerBytes_ = 0;
    dataBytes_ = 0;
  }
  return taken;
}

std::size_t AgwEncode(std::uint8_t port, char kind, std::uint8_t pid, std::string_view callFrom,
                      std::string_view callTo, const std::uint8_t* data, std::size_t n,
                      std::uint8_t* out, std::size_t capacity) {
  if (n > kAgwMaxData || capacity < kAgwHeaderBytes + n) return 0;
  std::fill_n(out, kAgwHeaderBytes, 0);
  out[kPortAt] = port;
  out[kKindAt] = static_cast<std::uint8_t>(kind);
  out[kPidAt] = pid;
  WriteCall(callFrom, out + kFromAt);
  WriteCall(callTo, out + kToAt);
  for (std::size_t i = 0; i < kLengthBytes; ++i) {
    out[kLengthAt + i] = static_cast<std::uint8_t>(n >> (8 * i));  // little-endian
  }
  if (n != 0) std::copy_n(data, n, out + kAgwHeaderBytes);
  return kAgwHeaderBytes + n;
}

}  // namespace ax25
