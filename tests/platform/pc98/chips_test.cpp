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

// Each case is a script on counter 2: control words, count bytes written and
// the bytes each read must give.
TEST(I8253, ReadsGiveTheCountByteByByteAndALatchHoldsIt) {
  enum Op { kCtl, kWr, kRd };
  struct Step {
    Op op;
    std::uint8_t value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"LSB then MSB, both bytes", {{kCtl, 0xB6}, {kWr, 0x34}, {kWr, 0x12}, {kRd, 0x34}, {kRd, 0x12}, {kRd, 0x34}}},
      {"a read between the two written bytes leaves the write order alone",
       {{kCtl, 0xB6}, {kWr, 0x34}, {kRd, 0x34}, {kRd, 0x00}, {kWr, 0x12}, {kRd, 0x34}, {kRd, 0x12}}},
      {"a new control word restarts the read order", {{kCtl, 0xB6}, {kWr, 0x34}, {kWr, 0x12}, {kRd, 0x34}, {kCtl, 0xB6}, {kRd, 0x34}}},
      {"LSB only", {{kCtl, 0x96}, {kWr, 0x0D}, {kRd, 0x0D}, {kRd, 0x0D}}},
      {"MSB only", {{kCtl, 0xA6}, {kWr, 0x12}, {kRd, 0x12}, {kRd, 0x12}}},
      {"the latch holds the count through a new load",
       {{kCtl, 0xB6}, {kWr, 0x34}, {kWr, 0x12}, {kCtl, 0x80}, {kWr, 0x78}, {kWr, 0x56},
        {kRd, 0x34}, {kRd, 0x12}, {kRd, 0x78}, {kRd, 0x56}}},
      {"a second latch before the read changes nothing",
       {{kCtl, 0xB6}, {kWr, 0x34}, {kWr, 0x12}, {kCtl, 0x80}, {kWr, 0x78}, {kWr, 0x56}, {kCtl, 0x80},
        {kRd, 0x34}, {kRd, 0x12}}},
      {"a latched LSB-only count is freed by one read",
       {{kCtl, 0x96}, {kWr, 0x0D}, {kCtl, 0x80}, {kWr, 0x0E}, {kRd, 0x0D}, {kRd, 0x0E}}},
  };
  for (const Case& c : cases) {
    I8253 pit;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.op) {
        case kCtl: pit.Write(I8253::kControlOffset, step.value); break;
        case kWr: pit.Write(2, step.value); break;
        case kRd: EXPECT_EQ(pit.Read(2), step.value) << c.name << ", step " << i; break;
      }
    }
  }
}

TEST(I8259, MaskedLinesWaitAndEoiEndsService) {
  I8259 pic(0x08);
  pic.Write(1, 0xFF);
  pic.SetLine(4, true);
  // Masked: stays requested, and the acknowledge is answered as spurious.
  EXPECT_EQ(pic.Acknowledge(), I8259::kSpuriousLine);
  EXPECT_EQ(pic.InService(), 0);
  EXPECT_EQ(pic.Requests(), 0x10);
  pic.Write(1, 0xEF);
  EXPECT_EQ(pic.Acknowledge(), 4);
  EXPECT_EQ(pic.VectorOf(4), 0x0C);
  pic.SetLine(4, false);
  pic.SetLine(4, true);
  EXPECT_EQ(pic.Acknowledge(), I8259::kSpuriousLine);  // still in service
  EXPECT_EQ(pic.InService(), 0x10);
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

// ICW1's single and ICW4 bits decide how many words follow at offset 1; the
// first write after them is the mask.
TEST(I8259, InitialisationTakesTheWordsIcw1AskedFor) {
  struct Case {
    std::uint8_t icw1;
    int words;
  };
  const Case cases[] = {{0x12, 1}, {0x13, 2}, {0x10, 2}, {0x11, 3}};
  for (const Case& c : cases) {
    I8259 pic(0x00);
    pic.Write(0, c.icw1);
    EXPECT_EQ(pic.Initialisation(), I8259::InitState::kIcw2) << int{c.icw1};
    pic.Write(1, 0x48);
    for (int w = 1; w < c.words; ++w) pic.Write(1, 0x07);
    EXPECT_EQ(pic.Initialisation(), I8259::InitState::kReady) << int{c.icw1};
    EXPECT_EQ(pic.Mask(), 0) << int{c.icw1};
    pic.Write(1, 0x5A);
    EXPECT_EQ(pic.Mask(), 0x5A) << int{c.icw1};
    EXPECT_EQ(pic.VectorOf(0), 0x48) << int{c.icw1};
  }
}

TEST(I8259, OperationWordsAtOffsetZeroActDuringInitialisation) {
  I8259 pic(0x00);
  pic.Write(0, 0x11);
  pic.Write(1, 0x08);  // ICW2
  pic.Write(0, 0x0B);  // OCW3: read the in-service register
  EXPECT_EQ(pic.Initialisation(), I8259::InitState::kIcw3);
  pic.Write(0, 0x20);  // OCW2 with nothing in service
  pic.Write(1, 0x80);  // ICW3
  pic.Write(1, 0x1D);  // ICW4
  EXPECT_EQ(pic.Initialisation(), I8259::InitState::kReady);
  EXPECT_EQ(pic.Mask(), 0);
  EXPECT_EQ(pic.VectorOf(0), 0x08);
  pic.SetLine(2, true);
  EXPECT_EQ(pic.Acknowledge(), 2);
  EXPECT_EQ(pic.Read(0), 0x04);  // the in-service register, as OCW3 chose
  pic.Write(0, 0x11);            // a new ICW1 turns status reads back to requests
  pic.SetLine(3, true);
  EXPECT_EQ(pic.Read(0), 0x08);
}

// Lines 2 and 5 in service (5 first, then 2 nested above it), 6 requested.
TEST(I8259, EndOfInterruptClearsTheLineItNames) {
  struct Case {
    const char* name;
    std::uint8_t ocw2;
    std::uint8_t inService;
  };
  const Case cases[] = {
      {"non-specific: the highest in service", 0x20, 0x20},
      {"specific 5: the lower one", 0x65, 0x04},
      {"specific 2", 0x62, 0x20},
      {"specific for a line not in service", 0x63, 0x24},
      {"no operation", 0x40, 0x24},
  };
  for (const Case& c : cases) {
    I8259 pic(0x08);
    pic.Write(1, 0x00);
    pic.SetLine(5, true);
    ASSERT_EQ(pic.Acknowledge(), 5);
    pic.SetLine(2, true);
    ASSERT_EQ(pic.Acknowledge(), 2);
    pic.SetLine(6, true);
    pic.Write(0, 0x0B);
    EXPECT_EQ(pic.Read(0), 0x24) << c.name;
    pic.Write(0, c.ocw2);
    EXPECT_EQ(pic.Read(0), c.inService) << c.name;
    EXPECT_EQ(pic.InService(), c.inService) << c.name;
    pic.Write(0, 0x0A);
    EXPECT_EQ(pic.Read(0), 0x40) << c.name;  // back to the request register
  }
}

}  // namespace
}  // namespace pc98
