// Lost lines are tried again on the driver's interval, each port on its own.
#include "driver/line_reopen.h"

#include <gtest/gtest.h>

#include "platform/pc98/fake_line.h"

namespace driver {
namespace {

using pc98::tests::FakeLine;

TEST(LineReopen, ALostLineIsTriedOncePerIntervalUntilItOpens) {
  FakeLine lines[3];
  lines[0].canOpen = false;
  pc98::Machine machine({}, {&lines[0], &lines[1], &lines[2]});
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x4E, 0x37}) machine.Out(0x32, b);
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x40, 0x4E, 0x37}) machine.Out(0xB3, b);
  ASSERT_TRUE(machine.LineLost(0));
  ASSERT_TRUE(machine.LineOpen(1));
  LineReopen reopen;
  struct Step {
    std::uint64_t nowMs;
    bool canOpen;
    int opens;  // of port 0, counting the set-up's
    bool open;
  };
  const Step steps[] = {
      {10000, false, 2, false},
      {10000 + kReopenIntervalMs - 1, false, 2, false},
      {10000 + kReopenIntervalMs, false, 3, false},
      {10000 + kReopenIntervalMs + 1, true, 3, false},
      {10000 + 2 * kReopenIntervalMs, true, 4, true},
      {10000 + 4 * kReopenIntervalMs, true, 4, true},  // open: not touched again
  };
  for (const Step& s : steps) {
    lines[0].canOpen = s.canOpen;
    ReopenLostLines(machine, reopen, s.nowMs);
    EXPECT_EQ(lines[0].opens, s.opens) << s.nowMs;
    EXPECT_EQ(machine.LineOpen(0), s.open) << s.nowMs;
  }
  EXPECT_EQ(lines[1].opens, 1);  // a line that never went away is left alone
}

}  // namespace
}  // namespace driver
