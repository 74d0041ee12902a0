// Set-up and restore of each port against the bus, the receive handler and
// the RTS flow control.
#include "driver/usart_driver.h"

#include <gtest/gtest.h>

#include "driver/driver_fixture.h"

namespace driver {
namespace {

using tests::DriverFixture;
using tests::Write;

const std::vector<Write> kUsartSetUp(std::uint16_t command) {
  return {{command, 0x00}, {command, 0x00}, {command, 0x00},
          {command, 0x40}, {command, 0x4E}, {command, 0x37}};
}

std::vector<Write> Join(std::initializer_list<std::vector<Write>> parts) {
  std::vector<Write> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct SetUpCase {
  const char* name;
  bool eightMhz;
  int port;
  std::uint16_t argument;
  std::uint8_t board2Jumper;
  std::vector<Write> expected;
  std::uint8_t vector;
};

class SetUpSequence : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(SetUpSequence, WritesEveryPortInOrderWithAPauseAfterEach) {
  const SetUpCase& c = GetParam();
  pc98::MachineSettings s;
  s.eightMhzSeries = c.eightMhz;
  s.board2LineIndex = c.board2Jumper;
  struct Fixture : DriverFixture {
    explicit Fixture(pc98::MachineSettings settings) : DriverFixture(settings) {}
    void TestBody() override {}
  } f(s);
  f.machine.Out(0x02, 0x00);  // every master line open before
  f.machine.Out(0x0A, 0x00);
  f.writes.clear();
  const pc98::FarPointer before = f.machine.GetVector(c.vector);
  const int pausesBefore = f.drv.usart.Pauses();
  ASSERT_TRUE(f.drv.usart.SetUpPort(c.port, c.argument));
  EXPECT_EQ(f.writes, c.expected);
  EXPECT_EQ(f.drv.usart.Pauses() - pausesBefore, static_cast<int>(c.expected.size()));
  EXPECT_TRUE(f.machine.InterruptsEnabled());
  EXPECT_NE(f.machine.GetVector(c.vector), before);
  // The restore puts the vector back and masks the line again.
  f.drv.usart.RestorePort();
  EXPECT_EQ(f.machine.GetVector(c.vector), before);
  const auto maskBit = static_cast<std::uint8_t>(1u << (c.vector - 0x08));
  EXPECT_EQ(f.machine.In(0x02), maskBit);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SetUpSequence,
    ::testing::Values(
        SetUpCase{"port0_24MHz_9600", false, 0, 16, 4,
                  Join({{{0x77, 0xB6}, {0x75, 16}, {0x75, 0}, {0x02, 0x10}},
                        kUsartSetUp(0x32),
                        {{0x02, 0x00}, {0x0A, 0x10}, {0x35, 0x01}}}),
                  0x0C},
        SetUpCase{"port0_8MHz_9600", true, 0, 13, 4,
                  Join({{{0x77, 0xB6}, {0x75, 13}, {0x75, 0}, {0x02, 0x10}},
                        kUsartSetUp(0x32),
                        {{0x02, 0x00}, {0x0A, 0x10}, {0x35, 0x01}}}),
                  0x0C},
        SetUpCase{"port0_8MHz_1200", true, 0, 104, 4,
                  Join({{{0x77, 0xB6}, {0x75, 104}, {0x75, 0}, {0x02, 0x10}},
                        kUsartSetUp(0x32),
                        {{0x02, 0x00}, {0x0A, 0x10}, {0x35, 0x01}}}),
                  0x0C},
        SetUpCase{"port1_IR3", false, 1, 4, 4,
                  Join({{{0x02, 0x08}, {0xD3, 0xF2}, {0xD1, 4}},
                        kUsartSetUp(0xB3),
                        {{0x02, 0x00}, {0x0A, 0x10}, {0xB0, 0x01}}}),
                  0x0B},
        SetUpCase{"port2_jumper4_is_IR5", false, 2, 7, 4,
                  Join({{{0x02, 0x20}, {0xD7, 0xF2}, {0xD5, 7}},
                        kUsartSetUp(0xBB),
                        {{0x02, 0x00}, {0x0A, 0x10}, {0xB2, 0x01}}}),
                  0x0D},
        SetUpCase{"port2_jumper5_is_IR6", false, 2, 2, 5,
                  Join({{{0x02, 0x40}, {0xD7, 0xF2}, {0xD5, 2}},
                        kUsartSetUp(0xBB),
                        {{0x02, 0x00}, {0x0A, 0x10}, {0xB2, 0x01}}}),
                  0x0E}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverFixture, BoardLineWithoutTableEntryIsRefusedAndNothingIsTouched) {
  struct Fixture : DriverFixture {
    Fixture() : DriverFixture(pc98::MachineSettings{.board1LineIndex = 6}) {}
    void TestBody() override {}
  } f;
  f.writes.clear();
  EXPECT_EQ(f.drv.usart.LineIndexOf(1), -1);
  EXPECT_FALSE(f.drv.usart.SetUpPort(1, 4));
  EXPECT_TRUE(f.writes.empty());
}

TEST_F(DriverFixture, ReceivedBytesReachTheRingInOrderWithOneEoiEach) {
  Install(0, 16);
  const int eoisBefore = machine.Master().EoiCount();
  Receive(0, std::string("a\0\x1a\xff", 4));
  const ReceiveBuffer& b = drv.usart.Buffer(0);
  ASSERT_EQ(drv.usart.Waiting(0), 4);
  EXPECT_EQ(b.bytes[0], 'a');
  EXPECT_EQ(b.bytes[1], 0);
  EXPECT_EQ(b.bytes[2], 0x1A);
  EXPECT_EQ(b.bytes[3], 0xFF);
  EXPECT_EQ(machine.Master().EoiCount() - eoisBefore, 4);
}

TEST_F(DriverFixture, FlowCheckThresholds) {
  Install(0, 16);
  struct Case {
    std::uint16_t head, tail;
    bool rtsBefore, rtsAfter;
  };
  const Case cases[] = {
      {127, 0, false, true},     // below 128: on
      {128, 0, false, false},    // 128 to 1008: unchanged
      {128, 0, true, true},
      {1008, 0, true, true},
      {1009, 0, true, false},    // above 1008: off
      {1000, 10, false, false},  // 990 waiting: unchanged
      {5, 1000, false, true},    // wrapped: 29 waiting
  };
  for (const Case& c : cases) {
    drv.usart.RtsOn(0);
    if (!c.rtsBefore) drv.usart.RtsOff(0);
    Fill(0, c.head, c.tail);
    drv.usart.FlowCheck(0);
    EXPECT_EQ(machine.Usart(0).Rts(), c.rtsAfter) << c.head << "/" << c.tail;
  }
}

TEST_F(DriverFixture, RtsDropsOnTheByteAfter1008AndTheLineStopsUntilTheReaderCatchesUp) {
  Install(0, 16);
  Receive(0, std::string(1200, 'x'));
  // 1009 bytes passed the threshold; the next byte turned RTS off and was
  // still stored; then nothing more reached the USART (what the machine had
  // read ahead from the line waits there).
  EXPECT_EQ(drv.usart.Waiting(0), 1010);
  EXPECT_FALSE(machine.Usart(0).Rts());
  EXPECT_EQ(lines[0].rts.back(), false);
  EXPECT_EQ(lines[0].incoming.size() + machine.LineHeld(0), 190u);
  // Reading down to 127 waiting bytes turns it back on.
  std::uint16_t reads = 0;
  while (machine.Usart(0).Rts() == false && reads < 1010) {
    Call(2, 0, 0);
    ++reads;
  }
  EXPECT_EQ(drv.usart.Waiting(0), 127);
  Receive(0, "");
  EXPECT_TRUE(lines[0].incoming.empty());
  EXPECT_EQ(drv.usart.Waiting(0), 127 + 190);
}

TEST_F(DriverFixture, FullRingKeepsWhatItHolds) {
  Install(0, 16);
  Fill(0, 1023, 0);  // 1023 waiting: no room
  drv.usart.Buffer(0).bytes[1022] = 'k';
  lines[0].Feed("n");
  ASSERT_TRUE(machine.FeedLine(0));
  machine.DeliverInterrupt();
  EXPECT_EQ(drv.usart.Waiting(0), 1023);
  EXPECT_EQ(drv.usart.Buffer(0).bytes[1022], 'k');
  EXPECT_FALSE(machine.Usart(0).RxFull());  // taken from the USART all the same
}

TEST_F(DriverFixture, SetRateProgramsCounterTwoFromTableA) {
  drv.usart.SetRate(7);
  EXPECT_EQ(writes, (std::vector<Write>{{0x77, 0xB6}, {0x75, 128}, {0x75, 0}}));
  EXPECT_EQ(machine.Timer().CounterState(2).count, 128);
}

TEST(RateTables, EightMhzSeriesGivesZeroForTheTwoFastestRates) {
  EXPECT_EQ(kRateTableB[2], 0);
  EXPECT_EQ(kRateTableB[3], 0);
  EXPECT_EQ(kRateTableA[2], 1);
  EXPECT_EQ(kRateTableA[11], 2048);
  EXPECT_EQ(kRateTableB[11], 1664);
}

}  // namespace
}  // namespace driver
