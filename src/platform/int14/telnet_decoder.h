// The receiving half of Telnet (RFC 854/855) as both ends of our Com Port
// Control link need it: each byte of the stream becomes nothing (still inside
// a command), a data byte (IAC IAC is one 255), an option verb with its option,
// or a complete subnegotiation (IAC SB ... IAC SE, with IAC IAC inside taken
// as one 255). NOP, GA and the like carry nothing here; a subnegotiation that
// does not end in IAC SE is dropped. What to answer is the caller's choice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace int14::telnet {

struct Decoded {
  enum class Kind : std::uint8_t { kNothing, kData, kVerb, kSub };
  Kind kind = Kind::kNothing;
  std::uint8_t byte = 0;  // kData: the byte; kVerb: the option
  std::uint8_t verb = 0;  // kVerb: WILL, WONT, DO or DONT
};

class Decoder {
 public:
  Decoded Feed(std::uint8_t b);
  // After kSub: the option and its bytes, cut at the capacity.
  std::span<const std::uint8_t> Sub() const { return {sub_.data(), subLength_}; }

 private:
  enum class State : std::uint8_t { kData, kAfterIac, kOption, kSub, kSubIac };
  void Keep(std::uint8_t b);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::array<std::uint8_t, 32> sub_{};
  std::size_t subLength_ = 0;
};

}  // namespace int14::telnet
