// The YAPP packets as the remote station reads and writes them. Reading is
// a byte-at-a-time state machine, so the station never waits inside a packet.
// With checksums agreed (YAPP-C), a data packet ends with one more byte, the
// sum of its data modulo 256; 06 06 (RT) asks for them.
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
  kSi, kEnqOther, kRr, kRf, kAf, kAt, kCa, kRt, kAckOther,
  kHd, kDt, kEf, kEt, kNr, kCn, kTx, kUnknown,
};

struct YappPacket {
  YappKind kind = YappKind::kUnknown;
  std::uint16_t length = 0;  // of body, 0..256
  std::array<std::uint8_t, 256> body{};
  bool sumOk = true;  // a data packet's checksum, when sums are on
};

class YappReader {
 public:
  // Feeds one byte; true when it completed a packet (left in out).
  bool Feed(std::uint8_t b, YappPacket& out);
  void Reset() { state_ = State::kType; }
  bool InPacket() const { return state_ != State::kType; }
  // Data packets carry a checksum byte from now on.
  void SetChecksums(bool on) { sums_ = on; }

 private:
  enum class State : std::uint8_t { kType, kSecond, kLength, kBody, kSum };
  bool Complete(YappPacket& out);
  bool sums_ = false;
  State state_ = State::kType;
  std::uint8_t type_ = 0;
  std::uint16_t wanted_ = 0;
  std::uint16_t have_ = 0;
  std::array<std::uint8_t, 256> body_{};
};

std::uint8_t YappSum(const std::uint8_t* data, std::size_t n);

// Packet bytes into out (at least 258 bytes); returns the length.
std::size_t YappControl(std::uint8_t type, std::uint8_t second, std::uint8_t* out);
// A packet with a length byte: HD, DT (256 bytes as length 0), NR, CN, TX.
std::size_t YappWithBody(std::uint8_t type, const std::uint8_t* body, std::size_t n,
                         std::uint8_t* out);

}  // namespace tncsim
