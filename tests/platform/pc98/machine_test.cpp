// The machine: ports reach their devices, interrupts reach their vectors
// only when everything on the way allows it, and the line side follows the
// USART and the baud clock.
#include "platform/pc98/machine.h"

#include <gtest/gtest.h>

#include "platform/pc98/fake_line.h"

namespace pc98 {
namespace {

using tests::FakeLine;

struct MachineFixture : ::testing::Test {
  explicit MachineFixture(MachineSettings s = {}) : machine(s, {&lines[0], &lines[1], &lines[2]}) {}
  void SetUpUsart(std::uint16_t controlPort) {
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x4E, 0x37}) machine.Out(controlPort, b);
  }
  // Counts how often the handler at the vector ran.
  int* Hook(std::uint8_t vector) {
    machine.SetVector(vector, machine.InstallCode(0x2000, [this, vector](Registers&) {
      ++runs[vector];
      machine.In(vector == 0x0C ? 0x30 : 0xB1);  // take the byte
      machine.Out(0x00, 0x20);
    }));
    return &runs[vector];
  }
  FakeLine lines[3];
  Machine machine;
  std::array<int, 256> runs{};
};

TEST_F(MachineFixture, PortsReachTheirDevices) {
  SetUpUsart(0x32);
  EXPECT_EQ(machine.Usart(0).Command(), 0x37);
  SetUpUsart(0xB3);
  EXPECT_EQ(machine.Usart(1).Command(), 0x37);
  SetUpUsart(0xBB);
  EXPECT_EQ(machine.Usart(2).Command(), 0x37);
  machine.Out(0x02, 0x5A);
  EXPECT_EQ(machine.In(0x02), 0x5A);
  machine.Out(0x0A, 0xA5);
  EXPECT_EQ(machine.Slave().Mask(), 0xA5);
  machine.Out(0x35, 0x01);
  EXPECT_EQ(machine.In(0x35), 0x01);
  EXPECT_EQ(machine.In(0x1234), 0xFF);  // nothing there
  // Data written leaves on the port's own line.
  machine.Out(0xB9, 'z');
  machine.Out(0x30, 'a');
  EXPECT_EQ(lines[0].sent, "a");
  EXPECT_EQ(lines[2].sent, "z");
}

TEST_F(MachineFixture, SignalPortsAreActiveLowAndTheBoardReportsItsLines) {
  machine.SetSignals(0, {.cd = true, .cs = false, .ci = true, .dsr = false});
  EXPECT_EQ(machine.In(0x33) & 0xE0, 0x40);  // CD and CI read 0
  EXPECT_EQ(machine.In(0xB0) & 0x07, 0);     // IR3 jumper on the first channel
  EXPECT_EQ(machine.In(0xB2) & 0x07, 4);     // IR5 jumper on the second
  EXPECT_EQ(machine.In(0xB0) & 0xE0, 0x80);  // CD, CS active; CI not
}

TEST_F(MachineFixture, SoftwareInterruptRunsTheVectorAndGivesTheFlagsBack) {
  bool sawInterruptsOff = false;
  machine.SetVector(0x60, machine.InstallCode(0x2000, [&](Registers& r) {
    sawInterruptsOff = !machine.InterruptsEnabled();
    r.ax = 0x1234;
  }));
  Registers r;
  machine.Sti();
  machine.Interrupt(0x60, r);
  EXPECT_TRUE(sawInterruptsOff);
  EXPECT_TRUE(machine.InterruptsEnabled());
  EXPECT_EQ(r.ax, 0x1234);
  // A vector with no code behind it returns the registers as they were.
  Registers untouched;
  untouched.ax = 0x0400;
  machine.Interrupt(0x61, untouched);
  EXPECT_EQ(untouched.ax, 0x0400);
  // The vector table is in low memory, offset first.
  machine.SetVector(0x0C, {0x1234, 0x5678});
  EXPECT_EQ(machine.ReadByte(0x30), 0x78);
  EXPECT_EQ(machine.ReadByte(0x33), 0x12);
}

TEST_F(MachineFixture, ReceiveInterruptNeedsEnableUnmaskAndTheFlag) {
  int* runs0 = Hook(0x0C);
  SetUpUsart(0x32);
  lines[0].Feed("abcd");
  machine.Out(0x02, 0xEF);  // IR4 open, port 0x35 not yet
  ASSERT_TRUE(machine.FeedLine(0));
  EXPECT_FALSE(machine.DeliverInterrupt());
  machine.Out(0x35, 0x01);
  machine.Cli();
  EXPECT_FALSE(machine.DeliverInterrupt());
  machine.Sti();
  EXPECT_TRUE(machine.DeliverInterrupt());
  EXPECT_EQ(*runs0, 1);
  machine.Out(0x02, 0xFF);  // masked: the next byte waits in the register
  ASSERT_TRUE(machine.FeedLine(0));
  EXPECT_FALSE(machine.DeliverInterrupt());
  EXPECT_FALSE(machine.FeedLine(0));  // register full: nothing moves
  // The line was read in one block; what the USART has not taken is held.
  EXPECT_EQ(lines[0].incoming.size() + machine.LineHeld(0), 2u);
}

TEST_F(MachineFixture, BoardChannelInterruptsOnItsJumperedLine) {
  int* runs1 = Hook(0x0B);  // IR3
  SetUpUsart(0xB3);
  machine.Out(0x02, 0xF7);
  lines[1].Feed("q");
  ASSERT_TRUE(machine.FeedLine(1));
  EXPECT_FALSE(machine.DeliverInterrupt());  // board interrupt not enabled
  machine.Out(0xB0, 0x01);
  EXPECT_TRUE(machine.DeliverInterrupt());
  EXPECT_EQ(*runs1, 1);
}

TEST_F(MachineFixture, LineIsReadOnlyWhileRtsIsActive) {
  SetUpUsart(0x32);
  ASSERT_TRUE(lines[0].open);
  lines[0].Feed("xy");
  machine.Out(0x32, 0x17);
  EXPECT_FALSE(machine.WantsByte(0));
  EXPECT_FALSE(machine.FeedLine(0));
  EXPECT_EQ(lines[0].rts.back(), false);
  machine.Out(0x32, 0x37);
  EXPECT_TRUE(machine.FeedLine(0));
  EXPECT_EQ(lines[0].rts.back(), true);
}

TEST_F(MachineFixture, TheProgrammedRateReachesTheLine) {
  SetUpUsart(0x32);
  SetUpUsart(0xB3);
  struct Case {
    std::uint16_t count;
    std::uint32_t rate;
  };
  for (const Case c : {Case{16, 9600}, Case{128, 1200}, Case{2048, 75}, Case{1, 38400}}) {
    machine.Out(0x77, 0xB6);
    machine.Out(0x75, static_cast<std::uint8_t>(c.count));
    machine.Out(0x75, static_cast<std::uint8_t>(c.count >> 8));
    EXPECT_EQ(lines[0].rates.back(), c.rate) << c.count;
  }
  machine.Out(0xD3, 0xF2);
  machine.Out(0xD1, 5);
  EXPECT_EQ(lines[1].rates.back(), 4800u);
}

class EightMhzMachine : public MachineFixture {
 public:
  EightMhzMachine() : MachineFixture(MachineSettings{.eightMhzSeries = true}) {}
};

TEST_F(EightMhzMachine, WorkAreaTellsTheSeriesAndTheClockIsSlower) {
  EXPECT_EQ(machine.ReadByte(kWorkAreaSystemInfo) & kEightMhzSeries, kEightMhzSeries);
  SetUpUsart(0x32);
  machine.Out(0x77, 0xB6);
  machine.Out(0x75, 13);
  machine.Out(0x75, 0);
  EXPECT_EQ(lines[0].rates.back(), 9600u);
}

TEST_F(MachineFixture, FunctionKeyServiceExchangesSixteenByteBlocks) {
  const KeyBlock defined = {0xFE, 'L', 'a', 'b', 'e', 'l', 'x', 0, 'y', 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < defined.size(); ++i) machine.WriteByte(0x700 + static_cast<std::uint32_t>(i), defined[i]);
  Registers w;
  w.ax = 56;
  w.cx = kKeyServiceWrite;
  w.ds = 0x0070;
  machine.Interrupt(kFunctionKeyVector, w);
  EXPECT_EQ(machine.Key(56), defined);
  Registers r;
  r.ax = 56;
  r.cx = kKeyServiceRead;
  r.ds = 0x0080;
  machine.Interrupt(kFunctionKeyVector, r);
  for (std::size_t i = 0; i < defined.size(); ++i) EXPECT_EQ(machine.ReadByte(0x800 + static_cast<std::uint32_t>(i)), defined[i]);
  // Key 57 does not exist: no effect.
  const KeyBlock before = machine.Key(1);
  w.ax = 57;
  machine.Interrupt(kFunctionKeyVector, w);
  EXPECT_EQ(machine.Key(1), before);
}

TEST_F(MachineFixture, LostLineStaysClosedUntilReopened) {
  SetUpUsart(0x32);
  lines[0].gone = true;
  lines[0].Feed("a");
  EXPECT_FALSE(machine.FeedLine(0));
  EXPECT_FALSE(machine.LineOpen(0));
  EXPECT_TRUE(machine.LineLost(0));
  SetUpUsart(0x32);  // the driver's set-up again does not reopen a lost line
  EXPECT_FALSE(machine.LineOpen(0));
  lines[0].gone = false;
  EXPECT_TRUE(machine.ReopenLine(0));
  EXPECT_FALSE(machine.LineLost(0));
  EXPECT_TRUE(machine.LineOpen(0));
  EXPECT_TRUE(machine.FeedLine(0));
}

}  // namespace
}  // namespace pc98
