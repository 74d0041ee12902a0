// The termios mode a device line is given, and the check of what the driver kept.
#include "platform/int14/serial_mode.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "platform/int14/endpoint.h"

namespace int14 {
namespace {

TEST(SerialMode, FramingAndFlowControlMapToTermiosFlags) {
  using enum Parity;
  const tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  const struct {
    LineFraming framing;
    FlowControl flow;
    tcflag_t cflag;  // within kFraming and CRTSCTS
    tcflag_t iflag;  // within IXON and IXOFF
  } cases[] = {
      {{8, kNone, 1}, FlowControl::kNone, CS8, 0},
      {{7, kEven, 1}, FlowControl::kNone, CS7 | PARENB, 0},
      {{7, kOdd, 2}, FlowControl::kNone, CS7 | PARENB | PARODD | CSTOPB, 0},
      {{8, kMark, 1}, FlowControl::kNone, CS8 | PARENB | CMSPAR | PARODD, 0},
      {{8, kSpace, 1}, FlowControl::kNone, CS8 | PARENB | CMSPAR, 0},
      {{5, kNone, 2}, FlowControl::kNone, CS5 | CSTOPB, 0},
      {{6, kNone, 1}, FlowControl::kRtsCts, CS6 | CRTSCTS, 0},
      {{8, kNone, 1}, FlowControl::kXonXoff, CS8, IXON | IXOFF},
  };
  for (const auto& c : cases) {
    // Start from a mode full of what a cooked tty has, so that nothing is left over.
    termios mode{};
    mode.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR | HUPCL;
    mode.c_iflag = IXON | IXOFF | ICRNL | INPCK | ISTRIP;
    mode.c_lflag = ICANON | ECHO | ISIG;
    const LineSettings line{4800, c.framing, c.flow};
    ASSERT_TRUE(MakeSerialMode(line, mode));
    const std::string name = FramingText(c.framing);
    EXPECT_EQ(mode.c_cflag & (kFraming | CRTSCTS), c.cflag) << name;
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | ICRNL | INPCK | ISTRIP), c.iflag) << name;
    EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD) << name;
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << name;
    EXPECT_EQ(cfgetospeed(&mode), B4800) << name;
    EXPECT_EQ(mode.c_cc[VMIN], 1) << name;
    EXPECT_TRUE(FramingHeld(mode, c.framing)) << name;
    EXPECT_FALSE(FramingHeld(mode, LineFraming{8, c.framing.parity == kNone ? kEven : kNone, 1}))
        << name;
  }
  termios mode{};
  EXPECT_FALSE(MakeSerialMode(LineSettings{12345}, mode));
}

// A pty driver here keeps 8N1 whatever it is given: the line must say so
// instead of running 8N1 quietly. Where a pty does take the framing, it opens.
TEST(SerialMode, ADeviceThatKeepsItsOwnFramingIsRefusedWithTheReason) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios probe{};
  ASSERT_EQ(tcgetattr(slave, &probe), 0);
  probe.c_cflag = (probe.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  tcsetattr(slave, TCSANOW, &probe);
  termios kept{};
  ASSERT_EQ(tcgetattr(slave, &kept), 0);
  const bool ptyTakesFraming = FramingHeld(kept, LineFraming{7, Parity::kEven, 1});

  auto line = MakeEndpoint(std::string(name) + "@9600,7E1");
  ASSERT_NE(line, nullptr);
  if (ptyTakesFraming) {
    EXPECT_TRUE(line->Open()) << line->OpenError();
  } else {
    EXPECT_FALSE(line->Open());
    EXPECT_EQ(line->OpenError(), "the driver does not take the framing 7E1 (it keeps its own)");
  }
  auto plain = MakeEndpoint(std::string(name) + "@9600,8N1");
  EXPECT_TRUE(plain->Open()) << plain->OpenError();
  close(master);
  close(slave);
}

}  // namespace
}  // namespace int14
