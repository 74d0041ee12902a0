// The Telnet stream as both ends of the Com Port Control link read it: what
// each stream gives, with the subnegotiations' bytes.
#include "platform/int14/telnet_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace int14::telnet {
namespace {

// D:x for a data byte, V251/44 for a verb and its option, S[...] for a
// subnegotiation's bytes.
std::string Decode(const std::string& stream) {
  Decoder d;
  std::string out;
  for (char c : stream) {
    const Decoded e = d.Feed(static_cast<std::uint8_t>(c));
    switch (e.kind) {
      case Decoded::Kind::kData: out += "D:" + std::to_string(e.byte) + ' '; break;
      case Decoded::Kind::kVerb:
        out += "V" + std::to_string(e.verb) + '/' + std::to_string(e.byte) + ' ';
        break;
      case Decoded::Kind::kSub: {
        out += "S[";
        for (std::uint8_t b : d.Sub()) out += std::to_string(b) + ',';
        out += "] ";
        break;
      }
      case Decoded::Kind::kNothing: break;
    }
  }
  return out;
}

TEST(TelnetDecoder, StreamsGiveDataVerbsAndSubnegotiations) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string stream;
    std::string decoded;
  };
  const Case cases[] = {
      {"plain data", "ab", "D:97 D:98 "},
      {"IAC IAC is one 255", "\xFF\xFF"s, "D:255 "},
      {"a verb and its option", "\xFF\xFB\x2C" "a"s, "V251/44 D:97 "},
      {"NOP carries nothing", "\xFF\xF1" "a"s, "D:97 "},
      {"a subnegotiation", "\xFF\xFA\x2C\x6B\x01\xFF\xF0"s, "S[44,107,1,] "},
      {"IAC IAC inside one is a 255", "\xFF\xFA\x2C\xFF\xFF\xFF\xF0"s, "S[44,255,] "},
      {"one not ended by IAC SE is dropped", "\xFF\xFA\x2C\x01\xFF" "a" "b"s, "D:98 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.stream), c.decoded) << c.what;
}

}  // namespace
}  // namespace int14::telnet
