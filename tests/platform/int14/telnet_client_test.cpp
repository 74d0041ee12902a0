// The client side of Telnet on a node's port: what it answers to the
// server's requests, and how data passes each way in NVT and BINARY.
#include "platform/int14/telnet_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/int14/telnet_codes.h"

namespace int14::telnet {
namespace {

using namespace std::string_literals;

std::string Verb(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

struct Fed {
  std::string data;
  std::string answers;
};

Fed FromServer(Client& c, const std::string& stream) {
  std::vector<std::uint8_t> out(stream.size() + 1);
  const std::size_t n = c.FromServer(reinterpret_cast<const std::uint8_t*>(stream.data()),
                                     stream.size(), out.data());
  Fed f;
  f.data.assign(reinterpret_cast<const char*>(out.data()), n);
  std::uint8_t answers[Client::kAnswerBytes];
  const std::size_t k = c.TakeAnswers(answers, sizeof answers);
  f.answers.assign(reinterpret_cast<const char*>(answers), k);
  return f;
}

std::string ToServer(const Client& c, const std::string& bytes) {
  std::vector<std::uint8_t> out(2 * bytes.size());
  const std::size_t n = c.ToServer(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size(), out.data());
  return {reinterpret_cast<const char*>(out.data()), n};
}

const std::string kAskBinary = Verb(kWill, kOptBinary) + Verb(kDo, kOptBinary);

TEST(TelnetClient, AnswersEachRequestOnceAndAsksForBinaryWhenTheServerSpeaksTelnet) {
  constexpr std::uint8_t kTtype = 24;
  constexpr std::uint8_t kLinemode = 34;
  struct Case {
    const char* what;
    std::string stream;
    std::string answers;
  };
  const Case cases[] = {
      {"a raw port: nothing is sent", "hello\r", ""},
      {"SGA offered: taken", Verb(kWill, kOptSga), kAskBinary + Verb(kDo, kOptSga)},
      {"SGA asked for: given", Verb(kDo, kOptSga), kAskBinary + Verb(kWill, kOptSga)},
      {"the server's ECHO: taken", Verb(kWill, kOptEcho), kAskBinary + Verb(kDo, kOptEcho)},
      {"our ECHO: refused", Verb(kDo, kOptEcho), kAskBinary + Verb(kWont, kOptEcho)},
      {"an unknown DO: refused", Verb(kDo, kTtype), kAskBinary + Verb(kWont, kTtype)},
      {"an unknown WILL: refused", Verb(kWill, kLinemode), kAskBinary + Verb(kDont, kLinemode)},
      {"BINARY agreed: no answer to the answers",
       Verb(kDo, kOptBinary) + Verb(kWill, kOptBinary), kAskBinary},
      {"SGA twice: answered once", Verb(kWill, kOptSga) + Verb(kWill, kOptSga),
       kAskBinary + Verb(kDo, kOptSga)},
      {"ECHO offered and withdrawn", Verb(kWill, kOptEcho) + Verb(kWont, kOptEcho),
       kAskBinary + Verb(kDo, kOptEcho) + Verb(kDont, kOptEcho)},
      {"a WONT for what is off: no answer", Verb(kWont, kOptEcho), kAskBinary},
  };
  for (const Case& c : cases) {
    Client client;
    const Fed f = FromServer(client, c.stream);
    EXPECT_EQ(f.answers, c.answers) << c.what;
    const bool commands = c.stream.find('\xff') != std::string::npos;
    EXPECT_EQ(f.data, commands ? "" : c.stream) << c.what;
  }
}

TEST(TelnetClient, DataIsByteCleanInNvtAndInBinary) {
  Client nvt;
  EXPECT_EQ(FromServer(nvt, "a\r\0b\r\nc\xff\xff"s + "d\r"s).data, "a\rb\r\nc\xff" "d\r");
  EXPECT_EQ(FromServer(nvt, "\0e"s).data, "e") << "a CR NUL split between reads";
  EXPECT_EQ(ToServer(nvt, "x\ry\xff\n"), "x\r\0y\xff\xff\n"s);

  Client binary;
  FromServer(binary, Verb(kDo, kOptBinary) + Verb(kWill, kOptBinary));
  EXPECT_TRUE(binary.BinaryIn());
  EXPECT_TRUE(binary.BinaryOut());
  EXPECT_EQ(FromServer(binary, "a\r\0b\xff\xff"s).data, "a\r\0b\xff"s);
  EXPECT_EQ(ToServer(binary, "x\ry\xff"), "x\ry\xff\xff");
  // The server goes back to NVT: so do its CRs.
  FromServer(binary, Verb(kWont, kOptBinary));
  EXPECT_FALSE(binary.BinaryIn());
  EXPECT_EQ(FromServer(binary, "q\r\0"s).data, "q\r");
}

TEST(TelnetClient, ShowsNoCommandOrSubnegotiation) {
  Client c;
  const std::string stream = "a"s + "\xff\xf1" + "b" + "\xff\xfa\x18\x01\xff\xf0" + "c" + "\xff\xf2";
  EXPECT_EQ(FromServer(c, stream).data, "abc");
}

}  // namespace
}  // namespace int14::telnet
