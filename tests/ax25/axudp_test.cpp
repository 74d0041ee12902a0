// AXUDP datagrams: the FCS as HDLC computes it, and which datagrams carry
// a frame.
#include "ax25/axudp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ax25 {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// CRC-16/X.25's check value: "123456789" gives 906E.
TEST(Fcs, IsHdlcsCrcSentLowByteFirst) {
  const auto check = Bytes("123456789");
  EXPECT_EQ(Fcs(check.data(), check.size()), 0x906E);
  // AxudpEncode is given no output size, so the caller must make room for the frame and its FCS.
  std::vector<std::uint8_t> datagram(check.size() + kFcsBytes);
  AxudpEncode(check.data(), check.size(), datagram.data());
  // The nine data bytes fill indexes 0 to 8, so the FCS starts at 9.
  EXPECT_EQ(datagram[9], 0x6E);
  EXPECT_EQ(datagram[10], 0x90);
  EXPECT_TRUE(FcsValid(datagram.data(), datagram.size()));
}

TEST(AxudpFrameLength, TakesWhatHasItsFcsAndFitsAFrame) {
  struct Case {
    const char* what;
    std::size_t frameBytes;
    bool corrupt;
    std::size_t expected;
  };
  // Lengths here leave out the FCS. An expected 0 means refused; the two lengths just outside the
  // limits carry a correct FCS, so only their size can refuse them.
  const Case cases[] = {
      {"the smallest frame", kMinFrameBytes, false, kMinFrameBytes},
      {"one byte short of it", kMinFrameBytes - 1, false, 0},
      {"the largest frame", kMaxFrameBytes, false, kMaxFrameBytes},
      {"one byte more", kMaxFrameBytes + 1, false, 0},
      {"a bad FCS", 40, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> frame(c.frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> datagram(frame.size() + kFcsBytes);
    AxudpEncode(frame.data(), frame.size(), datagram.data());
    // One bit flipped after encoding leaves the FCS that of the unchanged frame, and a CRC catches
    // every single-bit error.
    if (c.corrupt) datagram[3] ^= 0x10;
    EXPECT_EQ(AxudpFrameLength(datagram.data(), datagram.size()), c.expected) << c.what;
  }
  // An empty datagram has no room even for an FCS.
  EXPECT_EQ(AxudpFrameLength(nullptr, 0), 0u);
}

}  // namespace
}  // namespace ax25
