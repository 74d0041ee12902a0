// The service's function codes, its status word and the masking around
// every call.
#include "driver/int14_service.h"

#include <gtest/gtest.h>

#include "driver/driver_fixture.h"

namespace driver {
namespace {

using tests::DriverFixture;
using tests::Write;

TEST_F(DriverFixture, ProbeAnswersForPortsZeroToTwoOnlyAndTouchesNothing) {
  struct Case {
    std::uint8_t dl;
    std::uint16_t ax;
  };
  for (const Case c : {Case{0, 0xAA55}, Case{1, 0xAA55}, Case{2, 0xAA55}, Case{3, 0}, Case{255, 0}}) {
    drv.usart.InstallService(drv.service.Entry());  // before any set-up
    writes.clear();
    EXPECT_EQ(Call(4, 0, c.dl), c.ax) << int{c.dl};
  }
  // Before set-up no line is masked and no flow check reaches a USART
  // beyond the served ports.
  for (const Write& w : writes) EXPECT_TRUE(w.first == 0x32 || w.first == 0xB3 || w.first == 0xBB);
  writes.clear();
  Install(0, 16);
  Fill(1, 7, 3);
  const bool rts1 = machine.Usart(1).Rts();
  for (std::uint8_t dl : {3, 255}) {
    for (std::uint8_t ah : {1, 2, 3, 4, 5, 6, 7}) {
      writes.clear();
      EXPECT_EQ(Call(ah, 'x', dl), 0) << int{ah};
      // Only the installed line's mask and unmask.
      EXPECT_EQ(writes, (std::vector<Write>{{0x02, 0x10}, {0x02, 0x00}})) << int{ah};
    }
  }
  EXPECT_EQ(drv.usart.Buffer(1).head, 7);
  EXPECT_EQ(drv.usart.Buffer(1).tail, 3);
  EXPECT_EQ(machine.Usart(1).Rts(), rts1);
  EXPECT_TRUE(lines[0].sent.empty());
}

TEST_F(DriverFixture, EveryCallMasksTheInstalledLineFirstAndUnmasksItLast) {
  Install(1, 4);  // IR3, also when the call names another port
  for (std::uint8_t dl : {0, 1, 2}) {
    writes.clear();
    Call(3, 0, dl);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), (Write{0x02, 0x08}));
    EXPECT_EQ(writes.back(), (Write{0x02, 0x00}));
  }
  EXPECT_TRUE(machine.InterruptsEnabled());
}

TEST_F(DriverFixture, StatusWordBits) {
  Install(0, 16);
  struct Case {
    const char* name;
    pc98::Signals signals;
    std::uint16_t waitingHead;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"nothing", {.cd = false, .cs = false, .ci = false, .dsr = false}, 0, 0x2000},
      {"two bytes", {.cd = false, .cs = false, .ci = false, .dsr = false}, 2, 0x2100},
      {"carrier", {.cd = true, .cs = false, .ci = false, .dsr = false}, 0, 0x2088},
      {"ring", {.cd = false, .cs = false, .ci = true, .dsr = false}, 0, 0x2044},
      {"dsr", {.cd = false, .cs = false, .ci = false, .dsr = true}, 0, 0x2022},
      {"cts", {.cd = false, .cs = true, .ci = false, .dsr = false}, 0, 0x2011},
      {"all", {.cd = true, .cs = true, .ci = true, .dsr = true}, 1, 0x21FF},
  };
  for (const Case& c : cases) {
    machine.SetSignals(0, c.signals);
    Fill(0, c.waitingHead, 0);
    EXPECT_EQ(Call(3, 0, 0), c.expected) << c.name;
  }
}

TEST_F(DriverFixture, ReceiveGivesTheOldestByteAndTheStatusAfterIt) {
  Install(0, 16);
  machine.SetSignals(0, {.cd = false, .cs = false, .ci = false, .dsr = false});
  Receive(0, "ab");
  EXPECT_EQ(Call(3, 0, 0) & 0x2100, 0x2100);
  EXPECT_EQ(Call(2, 0, 0), 0x2100 | 'a');
  EXPECT_EQ(Call(2, 0, 0), 0x2000 | 'b');  // the last one: AH bit 0 clear
  const std::uint16_t tail = drv.usart.Buffer(0).tail;
  EXPECT_EQ(Call(2, 0x77, 0) >> 8, 0x20);   // empty: nothing removed
  EXPECT_EQ(drv.usart.Buffer(0).tail, tail);
}

TEST_F(DriverFixture, SendWritesTheByteAndKeepsAx) {
  Install(2, 4);
  EXPECT_EQ(Call(1, 0x00, 2), 0x0100);
  EXPECT_EQ(Call(1, 0xFF, 2), 0x01FF);
  EXPECT_EQ(lines[2].sent, std::string("\0\xff", 2));
}

TEST_F(DriverFixture, SendGivesUpWhenTheUsartNeverTakesTheByte) {
  // Port 1 was never set up: its transmitter is off, so the first byte is
  // held and the second finds no TxRDY.
  Install(0, 16);
  Call(1, 'a', 1);
  EXPECT_EQ(Call(1, 'b', 1), (0x01 | kSendTimedOut) << 8 | 'b');
}

TEST_F(DriverFixture, HoldResumeAndPulseDriveRtsThenTheFlowCheckDecides) {
  Install(0, 16);
  struct Case {
    const char* name;
    std::uint8_t ah;
    std::uint16_t waiting;
    std::vector<bool> lineRts;  // what the line saw during the call
    bool rtsAfter;
  };
  const Case cases[] = {
      {"hold, few waiting", 5, 10, {false, true}, true},
      {"hold, 128 waiting", 5, 128, {false}, false},
      {"hold, 1008 waiting", 5, 1008, {false}, false},
      {"resume, 1009 waiting", 6, 1009, {true, false}, false},
      {"resume, 500 waiting", 6, 500, {true}, true},
      {"break", 7, 500, {false, true}, true},
      {"nine is a break", 9, 500, {false, true}, true},
      {"255 is a break", 255, 500, {false, true}, true},
  };
  for (const Case& c : cases) {
    drv.usart.RtsOff(0);
    if (c.ah != 6) drv.usart.RtsOn(0);
    Fill(0, c.waiting, 0);
    lines[0].rts.clear();
    writes.clear();
    EXPECT_EQ(Call(c.ah, 0x12, 0), (c.ah << 8) | 0x12) << c.name;
    EXPECT_EQ(lines[0].rts, c.lineRts) << c.name;
    EXPECT_EQ(machine.Usart(0).Rts(), c.rtsAfter) << c.name;
  }
}

TEST_F(DriverFixture, SetRateUsesTableAWhateverTheSeriesAndIgnoresIndicesBeyondIt) {
  Install(1, 4);
  EXPECT_EQ(Call(0, 4, 1), 0);
  EXPECT_EQ(machine.Timer().CounterState(2).count, 16);
  EXPECT_EQ(Call(0, 12, 1), 0);
  EXPECT_EQ(machine.Timer().CounterState(2).count, 16);
}

TEST_F(DriverFixture, ServiceReturnsWithTheCallersInterruptFlag) {
  Install(0, 16);
  machine.Cli();
  Call(3, 0, 0);
  EXPECT_FALSE(machine.InterruptsEnabled());
  machine.Sti();
  Call(3, 0, 0);
  EXPECT_TRUE(machine.InterruptsEnabled());
}

}  // namespace
}  // namespace driver
