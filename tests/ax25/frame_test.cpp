#include "ax25/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ax25/test_calls.h"

namespace ax25 {
namespace {

TEST(Address, ParsesAndFormats) {
  struct Case {
    const char* text;
    bool ok;
    const char* shown;
  };
  const Case cases[] = {
      {"w1aw", true, "W1AW"},   {"W1AW-1", true, "W1AW-1"}, {"N0CALL-15", true, "N0CALL-15"},
      {"W1AW-0", true, "W1AW"}, {"W1AW-16", false, ""},     {"", false, ""},
      {"TOOLONG", false, ""},   {"W1 AW", false, ""},       {"W1AW-", false, ""},
      {"W1AW-1X", false, ""},
  };
  for (const Case& c : cases) {
    Address a;
    EXPECT_EQ(ParseAddress(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FormatAddress(a).View(), c.shown) << c.text;
    }
  }
}

TEST(Address, SevenBytesWithFlagBits) {
  std::array<std::uint8_t, kAddressBytes> b{};
  EncodeAddress(Call("AB1-5"), true, true, b.data());
  const std::array<std::uint8_t, kAddressBytes> expected = {'A' << 1, 'B' << 1, '1' << 1, ' ' << 1,
                                                            ' ' << 1, ' ' << 1, 0xEB};
  EXPECT_EQ(b, expected);
  Address back;
  bool bit7 = false;
  bool last = false;
  ASSERT_TRUE(DecodeAddress(b.data(), back, bit7, last));
  EXPECT_EQ(FormatAddress(back).View(), "AB1-5");
  EXPECT_TRUE(bit7);
  EXPECT_TRUE(last);
}

Frame Sample(FrameType type, bool command, bool pf, std::uint8_t ns, std::uint8_t nr) {
  Frame f;
  f.destination = Call("W1AW-1");
  f.source = Call("N0CALL");
  f.type = type;
  f.command = command;
  f.pollFinal = pf;
  f.ns = ns;
  f.nr = nr;
  if (CarriesInfo(type)) {
    f.info[0] = 'h';
    f.info[1] = 'i';
    f.infoLength = 2;
  }
  return f;
}

// The control byte of each kind in modulo 8, and that every kind reads
// back the same in both moduli.
TEST(Frame, ControlFieldsBothModuli) {
  struct Case {
    FrameType type;
    bool pf;
    std::uint8_t ns, nr;
    std::uint8_t control8;
  };
  const Case cases[] = {
      {FrameType::kI, false, 3, 5, 0xA6},    {FrameType::kI, true, 7, 7, 0xFE},
      {FrameType::kRr, true, 0, 2, 0x51},    {FrameType::kRnr, false, 0, 4, 0x85},
      {FrameType::kRej, false, 0, 1, 0x29},  {FrameType::kSabm, true, 0, 0, 0x3F},
      {FrameType::kSabme, true, 0, 0, 0x7F}, {FrameType::kDisc, true, 0, 0, 0x53},
      {FrameType::kDm, true, 0, 0, 0x1F},    {FrameType::kUa, false, 0, 0, 0x63},
      {FrameType::kFrmr, false, 0, 0, 0x87}, {FrameType::kUi, false, 0, 0, 0x03},
  };
  for (const Case& c : cases) {
    for (Modulo m : {Modulo::k8, Modulo::k128}) {
      for (bool command : {true, false}) {
        const std::uint8_t nsWide = m == Modulo::k128 ? static_cast<std::uint8_t>(c.ns + 100) : c.ns;
        const std::uint8_t nrWide = m == Modulo::k128 ? static_cast<std::uint8_t>(c.nr + 120) : c.nr;
        const bool numbered = c.type == FrameType::kI || c.type == FrameType::kRr ||
                              c.type == FrameType::kRnr || c.type == FrameType::kRej;
        Frame f = Sample(c.type, command, c.pf, numbered ? nsWide : 0, numbered ? nrWide : 0);
        if (c.type != FrameType::kI) f.ns = 0;
        std::array<std::uint8_t, kMaxFrameBytes> bytes{};
        const std::size_t n = EncodeFrame(f, m, bytes.data());
        if (m == Modulo::k8) {
          EXPECT_EQ(bytes[14], c.control8) << static_cast<int>(c.type);
        }
        Frame back;
        ASSERT_TRUE(DecodeFrame(bytes.data(), n, m, back)) << static_cast<int>(c.type);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.command, command);
        EXPECT_EQ(back.pollFinal, c.pf);
        EXPECT_EQ(back.ns, f.ns);
        if (numbered) {
          EXPECT_EQ(back.nr, f.nr);
        }
        EXPECT_EQ(back.infoLength, f.infoLength);
      }
    }
  }
}

TEST(Frame, DigipeaterPathAndReply) {
  Frame f = Sample(FrameType::kSabm, true, true, 0, 0);
  for (const char* d : {"RELAY", "WIDE1-1", "D3", "D4", "D5", "D6", "D7", "D8"}) {
    f.path.digis[f.path.count].address = Call(d);
    f.path.digis[f.path.count].repeated = f.path.count < 2;
    ++f.path.count;
  }
  std::array<std::uint8_t, kMaxFrameBytes> bytes{};
  const std::size_t n = EncodeFrame(f, Modulo::k8, bytes.data());
  EXPECT_EQ(n, 10 * kAddressBytes + 1);
  Frame back;
  ASSERT_TRUE(DecodeFrame(bytes.data(), n, Modulo::k8, back));
  ASSERT_EQ(back.path.count, 8);
  EXPECT_EQ(FormatAddress(back.path.digis[1].address).View(), "WIDE1-1");
  EXPECT_TRUE(back.path.digis[1].repeated);
  EXPECT_FALSE(back.path.digis[2].repeated);
  Frame reply;
  ReplyAddresses(back, reply);
  EXPECT_EQ(FormatAddress(reply.destination).View(), "N0CALL");
  EXPECT_EQ(FormatAddress(reply.path.digis[0].address).View(), "D8");
  EXPECT_FALSE(reply.path.digis[7].repeated);

  // A ninth digipeater is refused: the end mark must come by then.
  bytes[n - 2] &= 0xFE;
  std::vector<std::uint8_t> nine(bytes.begin(), bytes.begin() + n - 1);
  std::array<std::uint8_t, kAddressBytes> extra{};
  EncodeAddress(Call("D9"), false, true, extra.data());
  nine.insert(nine.end(), extra.begin(), extra.end());
  nine.push_back(0x3F);
  EXPECT_FALSE(DecodeFrame(nine.data(), nine.size(), Modulo::k8, back));
}

TEST(Frame, RefusesMalformed) {
  Frame f = Sample(FrameType::kUi, true, false, 0, 0);
  std::array<std::uint8_t, kMaxFrameBytes + 8> bytes{};
  const std::size_t n = EncodeFrame(f, Modulo::k8, bytes.data());
  Frame back;
  EXPECT_FALSE(DecodeFrame(bytes.data(), 14, Modulo::k8, back));  // no control field
  EXPECT_FALSE(DecodeFrame(bytes.data(), 15, Modulo::k8, back));  // UI without its PID
  std::array<std::uint8_t, kMaxFrameBytes + 8> copy = bytes;
  copy[14] = 0x0D;  // selective reject
  EXPECT_TRUE(DecodeFrame(copy.data(), 15, Modulo::k8, back));
  EXPECT_EQ(back.type, FrameType::kSrej);
  copy[14] = 0xE3;  // TEST
  EXPECT_FALSE(DecodeFrame(copy.data(), 15, Modulo::k8, back));
  copy = bytes;
  copy[14] = 0x63;  // UA with information
  EXPECT_FALSE(DecodeFrame(copy.data(), n, Modulo::k8, back));
  copy = bytes;
  copy[2] = 'a' << 1;  // lower case is no call
  EXPECT_FALSE(DecodeFrame(copy.data(), n, Modulo::k8, back));
  // The longest information field passes, one byte more does not.
  f.infoLength = kMaxInfo;
  const std::size_t longest = EncodeFrame(f, Modulo::k8, bytes.data());
  EXPECT_TRUE(DecodeFrame(bytes.data(), longest, Modulo::k8, back));
  EXPECT_FALSE(DecodeFrame(bytes.data(), longest + 1, Modulo::k8, back));
}

}  // namespace
}  // namespace ax25
