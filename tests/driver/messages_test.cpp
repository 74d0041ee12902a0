// Messages reach the console in its own character set.
#include "driver/messages.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "driver/keldra.h"

namespace driver {
namespace {

std::string Written(const char* codeset, std::string_view line) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  {
    MessageWriter writer(fds[1], codeset);
    writer.WriteLine(line);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(MessageWriter, JapaneseInTheConsolesCharacterSet) {
  const std::string cp932 =
      "KELDRA \x82\xf0\x8f\xed\x92\x93\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n";
  EXPECT_EQ(Written("CP932", kInstalled), cp932);
  EXPECT_EQ(Written("SHIFT_JIS", kInstalled), cp932);
  EXPECT_EQ(Written("UTF-8", kInstalled), std::string(kInstalled) + "\n");
  // The C locale names no character set for Japanese: UTF-8 is written.
  EXPECT_EQ(Written("ANSI_X3.4-1968", kInstalled), std::string(kInstalled) + "\n");
  EXPECT_EQ(Written("CP932", kBannerLine), std::string(kBannerLine) + "\n");
}

}  // namespace
}  // namespace driver
