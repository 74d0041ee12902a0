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

TEST(ComLines, DeviceEntriesTakeRateAndFlowControlInEitherOrder) {
  struct Case {
    const char* text;
    bool ok;
    std::string_view path;
    std::uint32_t rate;
    bool rtsCts;
  };
  const Case cases[] = {
      {"/dev/ttyS0", true, "/dev/ttyS0", 9600, false},
      {"/dev/ttyUSB0@115200", true, "/dev/ttyUSB0", 115200, false},
      {"/dev/ttyUSB0+rtscts", true, "/dev/ttyUSB0", 9600, true},
      {"/dev/ttyUSB0@1200+rtscts", true, "/dev/ttyUSB0", 1200, true},
      {"/dev/ttyUSB0+rtscts@1200", true, "/dev/ttyUSB0", 1200, true},
      {"/dev/pts/7@38400", true, "/dev/pts/7", 38400, false},
      // Bad forms.
      {"ttyS0", false, "", 0, false},            // not an absolute path
      {"/", false, "", 0, false},                // no device at all
      {"/dev/ttyS0@", false, "", 0, false},      // empty rate
      {"/dev/ttyS0@fast", false, "", 0, false},  // not a number
      {"/dev/ttyS0@0", false, "", 0, false},
      {"/dev/ttyS0@99999999999", false, "", 0, false},
      {"/dev/ttyS0@9600@1200", false, "", 0, false},
      {"/dev/ttyS0+rtscts+rtscts", false, "", 0, false},
      {"/dev/ttyS0+xonxoff", false, "", 0, false},
      {"/dev/ttyS0+", false, "", 0, false},
      {"@9600", false, "", 0, false},
  };
  for (const Case& c : cases) {
    DeviceSpec spec;
    ASSERT_EQ(ParseDeviceSpec(c.text, spec), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(spec.path, c.path) << c.text;
    EXPECT_EQ(spec.rate, c.rate) << c.text;
    EXPECT_EQ(spec.rtsCts, c.rtsCts) << c.text;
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
