// The AGW interface of a modem program: a TCP stream of frames, each a
// 36-byte header (radio port, kind letter, PID, the calls from and to in ten
// bytes each, the data length, all little-endian) and its data.
//
// Kinds a client sends: R version, X register a call, x unregister it, G
// ports, m monitoring on or off, k raw frames on or off, C connect, v connect
// through digipeaters, D connected data, d disconnect, M unproto data, V
// unproto through digipeaters, K a raw frame, y and Y outstanding frames.
// Kinds the program sends: the same letters as answers, and C connected, d
// disconnected, D data, U, I, S and T monitored frames, K raw frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace ax25 {

inline constexpr std::size_t kAgwHeaderBytes = 36;
inline constexpr std::size_t kAgwCallBytes = 10;
// Data of one frame at most; a header that announces more is not an AGW
// peer we can follow, and the stream is given up.
inline constexpr std::size_t kAgwMaxData = 4096;

// The kind letters our station sends and takes (see above).
inline constexpr char kAgwRegister = 'X';
inline constexpr char kAgwUnregister = 'x';
inline constexpr char kAgwRawFrames = 'k';
inline constexpr char kAgwConnect = 'C';  // from the program: connected
inline constexpr char kAgwConnectVia = 'v';
inline constexpr char kAgwDisconnect = 'd';  // from the program: disconnected
inline constexpr char kAgwData = 'D';
inline constexpr char kAgwUnproto = 'M';
inline constexpr char kAgwUnprotoVia = 'V';
inline constexpr char kAgwRawFrame = 'K';
inline constexpr char kAgwOutstanding = 'Y';

// The little-endian 32-bit number at data[0..4) (the header's data length,
// the count of outstanding frames).
inline std::uint32_t AgwReadU32(const std::uint8_t* data) {
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

struct AgwHeader {
  std::uint8_t port = 0;
  char kind = 0;
  std::uint8_t pid = 0;
  vexal::Text<kAgwCallBytes> callFrom;
  vexal::Text<kAgwCallBytes> callTo;
  std::uint32_t dataLength = 0;
};

struct AgwFrame {
  AgwHeader header;
  const std::uint8_t* data = nullptr;  // dataLength bytes, valid until the next Feed
};

// Bytes of the stream in, frames out.
class AgwReader {
 public:
  // Takes bytes from data[0..n) up to the end of one frame; returns how many
  // it took. frameReady says out holds a whole frame. After a header with a
  // data length beyond kAgwMaxData the reader takes nothing more and Failed()
  // stays true until Reset.
  std::size_t Feed(const std::uint8_t* data, std::size_t n, AgwFrame& out, bool& frameReady);
  bool Failed() const { return failed_; }
  void Reset();

 private:
  std::array<std::uint8_t, kAgwHeaderBytes> header_{};
  std::size_t headerBytes_ = 0;
  AgwHeader parsed_;
  std::array<std::uint8_t, kAgwMaxData> data_{};
  std::size_t dataBytes_ = 0;
  bool failed_ = false;
};

// The header and data into out; returns the count, or 0 when capacity is
// short or n exceeds kAgwMaxData. Calls longer than nine characters are cut.
std::size_t AgwEncode(std::uint8_t port, char kind, std::uint8_t pid, std::string_view callFrom,
                      std::string_view callTo, const std::uint8_t* data, std::size_t n,
                      std::uint8_t* out, std::size_t capacity);

}  // namespace ax25
