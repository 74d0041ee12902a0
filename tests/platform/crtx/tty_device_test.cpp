#include "platform/crtx/tty_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace crtx {
namespace {

// Standard input and output that are not a tty: plain pipes.
class PipeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
  }
  void TearDown() override {
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  ExitRoutine exitRoutine;
};

TEST_F(PipeTest, BytesPassBothWaysAndTheEndOfInputIsNotSpunOn) {
  TtyDevice device(exitRoutine, in[0], out[1]);
  EXPECT_FALSE(device.IsTty());
  EXPECT_EQ(device.InputFd(), in[0]);

  std::uint8_t buffer[16];
  EXPECT_EQ(device.Read(buffer, sizeof buffer, 0), 0u);
  ASSERT_EQ(::write(in[1], "ab\r", 3), 3);
  ASSERT_EQ(device.Read(buffer, sizeof buffer, 100), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "ab\r");

  const std::string text = "line\r\n\x1b[2J";
  device.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  char got[32];
  ASSERT_EQ(::read(out[0], got, sizeof got), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::string(got, text.size()), text);

  device.Release();  // nothing to give back on a pipe
  device.Acquire();

  ::close(in[1]);
  in[1] = -1;
  EXPECT_EQ(device.Read(buffer, sizeof buffer, 100), 0u);
  EXPECT_TRUE(device.InputEnded());
  EXPECT_EQ(device.InputFd(), -1) << "an idle wait must not poll an ended input";
}

TEST_F(PipeTest, LongWritesArriveWhole) {
  TtyDevice device(exitRoutine, in[0], out[1]);
  std::string text(200000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::string got;
  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // The child drains slowly so that the writer meets short writes.
    ::close(out[1]);
    char chunk[1000];
    std::string all;
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) {
      all.append(chunk, static_cast<std::size_t>(n));
      ::usleep(100);
    }
    ::_exit(all == text ? 0 : 1);
  }
  device.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ::close(out[1]);
  out[1] = -1;
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace crtx
