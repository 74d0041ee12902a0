// The YAPP packets as the remote station reads and writes them. Reading is
// a byte-at-a-time state machine, so the station never waits inside a packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tncsim {

// Type bytes.
inline constexpr std::uint8_t kYappHd = 0x01;
inline constexpr std::uint8_t kYappDt = 0x02;
inline constexpr std::uint8_t kYappEf = 0x03;
inline constexpr std::uint8_t kYappEt = 0x04;
inline constexpr std::uint8_t kYappEnq = 0x05;
inline constexpr std::uint8_t kYappAck = 0x06;
inline constexpr std::uint8_t kYappTx = 0x10;
inline constexpr std::uint8_t kYappNr = 0x15;
inline constexpr std::uint8_t kYappCn = 0x18;

enum class YappKind : std::uint8_t {
  kSi, kEnqOther, kRr, kRf, kAf, kAt, kCa, kAckOther,
  kHd, kDt, kEf, kEt, kNr, kCn, kTx, kUnknown,
};

struct YappPacket {
  YappKind kind = YappKind::kUnknown;
  std::uint16_t length = 0;  // of body, 0..256
  std::array<std::uint8_t, 256> body{};
};

class YappReader {
 public:
  // Feeds one byte; true when it completed a packet (left in out).
  bool Feed(std::uint8_t b, YappPacket& out);
  void Reset() { state_ = State::kType; }
  bool InPacket() const { return state_ != State::kType; }

 private:
  enum class State : std::uint8_t { kType, kSecond, kLength, kBody };
  State state_ = State::kType;
  std::uint8_t type_ = 0;
  std::uint16_t wanted_ = 0;
  std::uint16_t have_ = 0;
  std::array<std::uint8_t, 256> body_{};
};

// Packet bytes into out (at least 258 bytes); returns the length.
std::size_t YappControl(std::uint8_t type, std::uint8_t second, std::uint8_t* out);
// A packet with a length byte: HD, DT (256 bytes as length 0), NR, CN, TX.
std::size_t YappWithBody(std::uint8_t type, const std::uint8_t* body, std::size_t n,
                         std::uint8_t* out);

}  // namespace tncsim
