#include "tnc/kiss_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tnc {
namespace {

std::string Decode(const std::string& bytes) {
  KissDecoder d;
  std::string frames;
  for (char c : bytes) {
    KissDecoder::Frame f;
    if (d.Feed(static_cast<std::uint8_t>(c), f)) {
      frames += '[' + std::to_string(f.command) + ':';
      frames.append(reinterpret_cast<const char*>(f.data), f.length);
      frames += ']';
    }
  }
  return frames;
}

using namespace std::string_literals;

TEST(KissDecoder, FramesEscapesAndNoise) {
  EXPECT_EQ(Decode("\xC0\x00" "ab\xC0"s), "[0:ab]");
  EXPECT_EQ(Decode("\xC0\x00\xDB\xDC\xDB\xDD\xC0"s), "[0:\xC0\xDB]");
  EXPECT_EQ(Decode("junk\xC0\xC0\xC0\xFF\xC0"s), "[255:]");  // empty frames are no frames
  EXPECT_EQ(Decode("\xC0\x00" "a\xC0\x00" "b\xC0"s), "[0:a][0:b]");
  EXPECT_EQ(Decode("\xC0\x00"s + std::string(KissDecoder::kMaxFrame + 1, 'x') + "\xC0\x00z\xC0"s),
            "[0:z]");  // an overlong frame is dropped whole
}

TEST(KissEncode, RoundTripsEveryByteValue) {
  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  std::array<std::uint8_t, 2 * 256 + 4> out;
  const std::size_t n = KissEncode(0, reinterpret_cast<const std::uint8_t*>(all.data()),
                                   all.size(), out.data(), out.size());
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Decode(std::string(reinterpret_cast<const char*>(out.data()), n)),
            "[0:" + all + "]");
  std::array<std::uint8_t, 5> small;
  EXPECT_EQ(KissEncode(0, out.data(), 10, small.data(), small.size()), 0u);  // too small
}

}  // namespace
}  // namespace tnc
