#include "ax25/kiss.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ax25 {
namespace {

using namespace std::string_literals;

std::string Decode(const std::string& bytes) {
  KissDecoder d;
  std::string frames;
  for (char c : bytes) {
    KissFrame f;
    if (d.Feed(static_cast<std::uint8_t>(c), f)) {
      frames += '[' + std::to_string(f.port) + '/' +
                std::to_string(static_cast<int>(f.command)) + ':';
      frames.append(reinterpret_cast<const char*>(f.data), f.length);
      frames += ']';
    }
  }
  return frames;
}

TEST(KissDecoder, FramesPortsEscapesAndNoise) {
  EXPECT_EQ(Decode("\xC0\x00" "ab\xC0"s), "[0/0:ab]");
  EXPECT_EQ(Decode("\xC0\x30" "ab\xC0"s), "[3/0:ab]");
  EXPECT_EQ(Decode("\xC0\x21\x19\xC0"s), "[2/1:\x19]");
  EXPECT_EQ(Decode("\xC0\x00\xDB\xDC\xDB\xDD\xC0"s), "[0/0:\xC0\xDB]");
  EXPECT_EQ(Decode("junk\xC0\xC0\xC0\xFF\xC0"s), "[0/255:]");  // the return, port 0
  EXPECT_EQ(Decode("\xC0\x0F\xC0"s), "[0/15:]");                  // a command, not the return
  EXPECT_EQ(Decode("\xC0\x00" "a\xC0\x00" "b\xC0"s), "[0/0:a][0/0:b]");
  EXPECT_EQ(Decode("\xC0\x00"s + std::string(KissDecoder::kMaxFrame, 'x') + "\xC0\x00z\xC0"s),
            "[0/0:z]");  // an overlong frame is dropped whole
  EXPECT_EQ(Decode("\xC0\x00"s + std::string(KissDecoder::kMaxFrame - 1, 'x') + "\xC0"s).size(),
            KissDecoder::kMaxFrame - 1 + 6);  // the longest frame passes
}

TEST(KissEncode, RoundTripsEveryByteValueAndCommands) {
  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  std::array<std::uint8_t, KissEncodedSize(256)> out;
  const std::size_t n = KissEncode(5, KissCommand::kData,
                                   reinterpret_cast<const std::uint8_t*>(all.data()), all.size(),
                                   out.data(), out.size());
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Decode(std::string(reinterpret_cast<const char*>(out.data()), n)), "[5/0:" + all + "]");
  const std::uint8_t value = 25;
  EXPECT_EQ(KissEncode(0, KissCommand::kTxDelay, &value, 1, out.data(), out.size()), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 4), "\xC0\x01\x19\xC0"s);
  EXPECT_EQ(KissEncode(0, KissCommand::kReturn, nullptr, 0, out.data(), out.size()), 3u);
  EXPECT_EQ(out[1], 0xFF);
  std::array<std::uint8_t, 5> small;
  EXPECT_EQ(KissEncode(0, KissCommand::kData, out.data(), 10, small.data(), small.size()), 0u);
}

}  // namespace
}  // namespace ax25
