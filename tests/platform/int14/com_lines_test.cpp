#include "platform/int14/com_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/int14/endpoint.h"

namespace int14 {
namespace {

TEST(ComLines, EntriesAreBlankSeparatedAndDefaultToFourSerialLines) {
  struct Case {
    const char* env;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {nullptr, {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
      {"", {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
      {"  \t ", {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
      {"sim", {"sim"}},
      {"  /dev/ttyUSB0@1200   tcp:host:4001\tsim:--rate=0 ",
       {"/dev/ttyUSB0@1200", "tcp:host:4001", "sim:--rate=0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseComLines(c.env).entries, c.entries) << (c.env ? c.env : "(unset)");
  }
}

TEST(ComLines, DeviceEntriesTakeRateFramingAndFlowControlInEitherOrder) {
  using enum Parity;
  struct Case {
    const char* text;
    std::string_view path;
    std::uint32_t rate;
    LineFraming framing;
    FlowControl flow;
  };
  const Case cases[] = {
      {"/dev/ttyS0", "/dev/ttyS0", 9600, {8, kNone, 1}, FlowControl::kNone},
      {"/dev/ttyUSB0@115200", "/dev/ttyUSB0", 115200, {8, kNone, 1}, FlowControl::kNone},
      {"/dev/ttyUSB0+rtscts", "/dev/ttyUSB0", 9600, {8, kNone, 1}, FlowControl::kRtsCts},
      {"/dev/ttyUSB0@1200+rtscts", "/dev/ttyUSB0", 1200, {8, kNone, 1}, FlowControl::kRtsCts},
      {"/dev/ttyUSB0+xonxoff@1200", "/dev/ttyUSB0", 1200, {8, kNone, 1}, FlowControl::kXonXoff},
      {"/dev/ttyUSB0@9600,7E1", "/dev/ttyUSB0", 9600, {7, kEven, 1}, FlowControl::kNone},
      {"/dev/ttyUSB0@4800,8o2+rtscts", "/dev/ttyUSB0", 4800, {8, kOdd, 2}, FlowControl::kRtsCts},
      {"/dev/ttyS1@300,5M1", "/dev/ttyS1", 300, {5, kMark, 1}, FlowControl::kNone},
      {"/dev/ttyS1@300,6S2", "/dev/ttyS1", 300, {6, kSpace, 2}, FlowControl::kNone},
      {"/dev/pts/7@38400", "/dev/pts/7", 38400, {8, kNone, 1}, FlowControl::kNone},
  };
  for (const Case& c : cases) {
    DeviceSpec spec;
    std::string reason;
    ASSERT_TRUE(ParseDeviceSpec(c.text, spec, reason)) << c.text << ": " << reason;
    EXPECT_EQ(spec.path, c.path) << c.text;
    EXPECT_EQ(spec.line.rate, c.rate) << c.text;
    EXPECT_EQ(spec.line.framing, c.framing) << c.text;
    EXPECT_EQ(spec.line.flow, c.flow) << c.text;
  }
}

TEST(ComLines, BadDeviceEntriesSayWhatIsWrong) {
  const struct {
    const char* text;
    std::string_view reason;
  } cases[] = {
      {"ttyS0", "a device is an absolute path"},
      {"/", "a device is an absolute path"},
      {"@9600", "a device is an absolute path"},
      {"/dev/ttyS0@", "no rate after @"},
      {"/dev/ttyS0@,7E1", "no rate after @"},
      {"/dev/ttyS0@fast", "the rate \"fast\" is not a number"},
      {"/dev/ttyS0@0", "the rate is 0"},
      {"/dev/ttyS0@99999999999", "the rate 99999999999 is above"},
      {"/dev/ttyS0@9600@1200", "more than one @RATE"},
      {"/dev/ttyS0+rtscts+rtscts", "more than one flow control"},
      {"/dev/ttyS0+rtscts+xonxoff", "more than one flow control"},
      {"/dev/ttyS0+", "unknown flow control \"+\""},
      {"/dev/ttyS0+dtrdsr", "unknown flow control \"+dtrdsr\""},
      {"/dev/ttyS0@9600,", "the framing \"\" is not"},
      {"/dev/ttyS0@9600,7E", "the framing \"7E\" is not"},
      {"/dev/ttyS0@9600,9N1", "the framing \"9N1\" is not"},
      {"/dev/ttyS0@9600,4N1", "the framing \"4N1\" is not"},
      {"/dev/ttyS0@9600,8X1", "the framing \"8X1\" is not"},
      {"/dev/ttyS0@9600,8N3", "the framing \"8N3\" is not"},
      {"/dev/ttyS0@9600,7E1,7E1", "the framing \"7E1,7E1\" is not"},
  };
  for (const auto& c : cases) {
    DeviceSpec spec;
    std::string reason;
    EXPECT_FALSE(ParseDeviceSpec(c.text, spec, reason)) << c.text;
    EXPECT_TRUE(reason.starts_with(c.reason)) << c.text << ": " << reason;
  }
}

// What the line table's user reads for an entry that names no endpoint.
TEST(ComLines, EndpointFormsThatCannotBeMadeGiveTheirReason) {
  const struct {
    const char* text;
    std::string_view reason;
  } cases[] = {
      {"tcp:host", "not HOST:PORT"},
      {"tcp:host:0", "not HOST:PORT"},
      {"rfc2217:host:99999", "not HOST:PORT"},
      {"rfc2217:host:2000@9600,7Q1", "the framing \"7Q1\" is not"},
      {"rfc2217:host:2000+xonxoff+rtscts", "more than one flow control"},
      {"/dev/ttyS0@12345", "the rate 12345 is not one a serial line takes"},
      {"COM1", "a device is an absolute path"},
      {"kiss:", "a device is an absolute path"},
      {"kiss:ttyUSB0", "a device is an absolute path"},
      {"kiss:/dev/ttyUSB0@fast", "the rate \"fast\" is not a number"},
      {"kiss:/dev/ttyUSB0@12345", "the rate 12345 is not one a serial line takes"},
      {"kiss:/dev/ttyUSB0@9600,7Q1", "the framing \"7Q1\" is not"},
      {"kiss:/dev/ttyUSB0#16", "the radio port after # is not a number from 0 to 15"},
      {"kiss+tcp:host", "not HOST:PORT"},
      {"kiss+tcp:host:8001#", "the radio port after #"},
      {"kiss+tcp:host:8001#x", "the radio port after #"},
      {"kiss+tcp:#1", "not HOST:PORT"},
      {"agw:host:0", "not HOST:PORT"},
      {"agw:host:8000#-1", "the radio port after #"},
      {"agw:", "not HOST:PORT"},
      {"axudp:host", "not HOST:PORT[,LOCALPORT]"},
      {"axudp:host:10093,", "not HOST:PORT[,LOCALPORT]"},
      {"axudp:host:10093,0", "not HOST:PORT[,LOCALPORT]"},
      {"axudp:host:10093,x", "not HOST:PORT[,LOCALPORT]"},
      {"axudp:,10093", "not HOST:PORT[,LOCALPORT]"},
      {"telnet:host", "not HOST:PORT"},
      {"telnet:host:0", "not HOST:PORT"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(MakeEndpoint(c.text, reason), nullptr) << c.text;
    EXPECT_TRUE(reason.starts_with(c.reason)) << c.text << ": " << reason;
  }
  for (const char* text : {"rfc2217:localhost:2000@9600,7E1+rtscts", "kiss:/dev/ttyUSB0",
                           "kiss:/dev/ttyUSB0@1200,7E1+rtscts#2", "kiss+tcp:localhost:8001",
                           "kiss+tcp:[::1]:8001#15", "agw:localhost:8000", "agw:10.0.0.5:8000#1",
                           "axudp:node.example.org:10093", "axudp:[::1]:10093,10094",
                           "telnet:localhost:8010"}) {
    std::string reason;
    EXPECT_NE(MakeEndpoint(text, reason), nullptr) << text << ": " << reason;
  }
}

TEST(ComLines, HostAndPortAreSplitAtTheLastColon) {
  struct Case {
    const char* text;
    bool ok;
    std::string_view host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"localhost:4001", true, "localhost", 4001},
      {"10.0.0.5:65535", true, "10.0.0.5", 65535},
      {"[::1]:23", true, "::1", 23},
      {"host", false, "", 0},
      {":4001", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:40x1", false, "", 0},
      {"host:-1", false, "", 0},
  };
  for (const Case& c : cases) {
    HostPort hp;
    ASSERT_EQ(SplitHostPort(c.text, hp), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(hp.host, c.host) << c.text;
    EXPECT_EQ(hp.port, c.port) << c.text;
  }
}

TEST(ComLines, UnknownFormsMakeNoEndpoint) {
  for (const char* text : {"", "com1", "tcp:", "tcp:nohostport", "tcp:host:99999", "udp:host:1",
                           "/dev/ttyS0@fast", "unix:/tmp/x"}) {
    EXPECT_EQ(MakeEndpoint(text), nullptr) << text;
  }
  for (const char* text : {"/dev/ttyS0", "/dev/null@1200+rtscts", "tcp:127.0.0.1:4001"}) {
    EXPECT_NE(MakeEndpoint(text), nullptr) << text;
  }
  // A rate the host line cannot be set to.
  EXPECT_EQ(MakeEndpoint("/dev/ttyS0@12345"), nullptr);
}

}  // namespace
}  // namespace int14
