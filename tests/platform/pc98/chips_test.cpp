// The chip models on their own: what the driver relies on from each.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc98/i8251.h"
#include "platform/pc98/i8253.h"
#include "platform/pc98/i8259.h"

namespace pc98 {
namespace {

constexpr int kData = 0;
constexpr int kControl = 1;

void Program(I8251& u, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) u.Write(kControl, b);
}

// Three zeros reach the command phase from every phase, so 0x40 is then
// always taken as the internal reset and the next byte as the mode.
TEST(I8251, ThreeZerosAndResetReachTheModeFromAnyPhase) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> before;
  };
  const Case cases[] = {
      {"after power-on", {}},
      {"after a synchronous mode", {0x00}},
      {"between two sync characters", {0x00, 0x16}},
      {"single-sync mode", {0x80}},
      {"in the command phase", {0x4E}},
      {"after a command", {0x4E, 0x37}},
  };
  for (const Case& c : cases) {
    I8251 u;
    for (std::uint8_t b : c.before) u.Write(kControl, b);
    Program(u, {0x00, 0x00, 0x00});
    EXPECT_EQ(u.NextControl(), I8251::Phase::kCommand) << c.name;
    Program(u, {0x40});
    EXPECT_EQ(u.NextControl(), I8251::Phase::kMode) << c.name;
    Program(u, {0x4E, 0x37});
    EXPECT_EQ(u.Mode(), 0x4E) << c.name;
    EXPECT_EQ(u.Command(), 0x37) << c.name;
  }
}

TEST(I8251, RtsAndDtrFollowTheCommandByteAndTheLineIsToldOnlyOnChange) {
  I8251 u;
  std::vector<bool> rts;
  u.OnRts = [&](bool on) { rts.push_back(on); };
  Program(u, {0x00, 0x00, 0x00, 0x40, 0x4E, 0x37});
  EXPECT_TRUE(u.Rts());
  EXPECT_TRUE(u.Dtr());
  Program(u, {0x37, 0x17, 0x17, 0x37});
  EXPECT_EQ(rts, (std::vector<bool>{true, false, true}));
  Program(u, {0x40});  // internal reset drops RTS
  EXPECT_FALSE(u.Rts());
  EXPECT_EQ(rts.back(), false);
}

TEST(I8251, ReceiveRegisterHoldsOneByteAndReadingItClearsRxReady) {
  I8251 u;
  std::vector<bool> irq;
  u.OnRxReady = [&](bool on) { irq.push_back(on); };
  u.Receive('x');  // receiver not enabled yet: ignored
  EXPECT_EQ(u.Read(kControl) & I8251::kStatusRxReady, 0);
  Program(u, {0x4E, 0x37});
  u.Receive('a');
  EXPECT_NE(u.Read(kControl) & I8251::kStatusRxReady, 0);
  EXPECT_EQ(u.Read(kData), 'a');
  EXPECT_EQ(u.Read(kControl) & I8251::kStatusRxReady, 0);
  EXPECT_EQ(irq, (std::vector<bool>{true, false}));
  // A second byte before the first is read overruns it; error reset clears the flag.
  u.Receive('b');
  u.Receive('c');
  EXPECT_NE(u.Read(kControl) & I8251::kStatusOverrun, 0);
  EXPECT_EQ(u.Read(kData), 'c');
  Program(u, {0x37});
  EXPECT_EQ(u.Read(kControl) & I8251::kStatusOverrun, 0);
}

TEST(I8251, TransmitterSendsOnlyWhenEnabledAndHoldsTxReadyMeanwhile) {
  I8251 u;
  std::vector<std::uint8_t> sent;
  u.OnTransmit = [&](std::uint8_t b) { sent.push_back(b); };
  u.SetDsr(true);
  Program(u, {0x4E, 0x36});  // receiver and RTS on, transmitter off
  u.Write(kData, 0x55);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(u.Read(kControl) & I8251::kStatusTxReady, 0);
  Program(u, {0x37});
  EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x55}));
  const std::uint8_t status = u.Read(kControl);
  EXPECT_NE(status & I8251::kStatusTxReady, 0);
  EXPECT_NE(status & I8251::kStatusDsr, 0);
}

TEST(I8253, ControlWordThenLowAndHighByteLoadTheCount) {
  I8253 pit;
  std::vector<std::pair<int, std::uint16_t>> loads;
  pit.OnCount = [&](int counter, std::uint16_t count) { loads.emplace_back(counter, count); };
  pit.Write(I8253::kControlOffset, 0xB6);  // counter 2, LSB then MSB, mode 3, binary
  EXPECT_EQ(pit.Mode(2), 3);
  pit.Write(2, 0x34);
  EXPECT_TRUE(loads.empty());  // half a count is no count
  pit.Write(2, 0x12);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0], std::make_pair(2, std::uint16_t{0x1234}));
  // A new control word restarts the byte order.
  pit.Write(2, 0x00);
  pit.Write(I8253::kControlOffset, 0xB6);
  pit.Write(2, 0x10);
  pit.Write(2, 0x00);
  EXPECT_EQ(loads.back().second, 0x0010);
  // LSB-only access loads with one byte.
  pit.Write(I8253::kControlOffset, 0x90);
  pit.Write(2, 0x0D);
  EXPECT_EQ(loads.back().second, 0x000D);
}

TEST(I8259, MaskedLinesWaitAndEoiEndsService) {
  I8259 pic(0x08);
  pic.Write(1, 0xFF);
  pic.SetLine(4, true);
  EXPECT_EQ(pic.Acknowledge(), -1);  // masked: stays requested
  pic.Write(1, 0xEF);
  EXPECT_EQ(pic.Acknowledge(), 4);
  EXPECT_EQ(pic.VectorOf(4), 0x0C);
  pic.SetLine(4, false);
  pic.SetLine(4, true);
  EXPECT_EQ(pic.Acknowledge(), -1);  // still in service
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.InService(), 0);
  EXPECT_EQ(pic.Acknowledge(), 4);
  EXPECT_EQ(pic.Read(1), 0xEF);
}

TEST(I8259, HigherPriorityFirstAndInitialisationSetsTheBase) {
  I8259 pic(0x00);
  pic.Write(0, 0x11);  // ICW1: cascade, ICW4 follows
  pic.Write(1, 0x08);  // ICW2: base 08h
  pic.Write(1, 0x80);  // ICW3
  pic.Write(1, 0x1D);  // ICW4
  EXPECT_EQ(pic.Mask(), 0);
  pic.Write(1, 0x00);
  pic.SetLine(5, true);
  pic.SetLine(3, true);
  EXPECT_EQ(pic.Acknowledge(), 3);
  EXPECT_EQ(pic.VectorOf(3), 0x0B);
}

}  // namespace
}  // namespace pc98
