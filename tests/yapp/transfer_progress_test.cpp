#include "yapp/transfer_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace yapp {
namespace {

using namespace std::literals;

std::string Trimmed(const ProgressText& text) {
  std::string s(text.View());
  EXPECT_EQ(s.size(), kProgressFieldWidth) << "a row is written over its whole field";
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Rows drawn at the start (startDone bytes there), once the first second has
// passed (settledDone), and elapsedMs after that (done).
TEST(TransferProgressTest, RowsForDoneBytesAndTime) {
  struct Case {
    std::int64_t total, startDone, settledDone, done;
    std::uint64_t elapsedMs;
    const char* bar;
    const char* rate;
  };
  const Case cases[] = {
      {1000, 0, 0, 0, 0, "[------------------------------]   0%", "measuring the rate"},
      {1000, 0, 0, 256, 1999, "[#######-----------------------]  25%", "measuring the rate"},
      // 1 MB at 1200 bit/s: about 110 bytes a second, over two and a half hours.
      {1048576, 0, 0, 1100, 10000, "[------------------------------]   0%", "110 B/s, 2:38:43 left"},
      {3000, 0, 0, 1500, 2000, "[###############---------------]  50%", "750 B/s, 0:02 left"},
      {3000, 0, 0, 2999, 2000, "[#############################-]  99%", "1499 B/s, 0:01 left"},
      // An upload's first second fills the line's buffers: it is not counted.
      {100000, 0, 4000, 6000, 2000, "[#-----------------------------]   6%", "1000 B/s, 1:34 left"},
      // A resumed transfer: only what moved since then makes the rate.
      {10000, 5000, 5000, 7000, 2000, "[#####################---------]  70%", "1000 B/s, 0:03 left"},
      {100000000, 0, 0, 50000000, 2000, "[###############---------------]  50%", "24414 KB/s, 0:02 left"},
      {1000, 0, 0, 1000, 64000, "[##############################] 100%", "done in 1:05"},
      {1000, 0, 0, 1300, 2000, "[##############################] 100%", "done in 0:03"},
      {1000, 0, 0, 500, 3600000, "[###############---------------]  50%", "0 B/s, 1:00:00 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.done));
    TransferProgress progress;
    progress.Start(c.total, c.startDone, 5000);
    progress.Rows(c.startDone, 5000);
    progress.Rows(c.settledDone, 5000 + kRateSettleMs);
    const ProgressRows rows = progress.Rows(c.done, 5000 + kRateSettleMs + c.elapsedMs);
    EXPECT_EQ(Trimmed(rows.done), c.bar);
    EXPECT_EQ(Trimmed(rows.rate), c.rate);
  }
  TransferProgress empty;
  empty.Start(0, 0, 5000);
  EXPECT_EQ(Trimmed(empty.Rows(0, 5010).rate), "done in 0:00");
  // Before the first second is over, however much has moved.
  TransferProgress early;
  early.Start(100000, 0, 0);
  EXPECT_EQ(Trimmed(early.Rows(50000, 999).rate), "measuring the rate");
}

TEST(TransferProgressTest, DrawnAtMostEveryQuarterSecondAndAtTheEnd) {
  TransferProgress progress;
  EXPECT_FALSE(progress.Due(0, 0)) << "no size, no rows";
  progress.Start(1000, 0, 0);
  EXPECT_TRUE(progress.Due(0, 0));
  progress.Rows(0, 0);
  EXPECT_FALSE(progress.Due(256, 249));
  EXPECT_TRUE(progress.Due(256, 250));
  progress.Rows(256, 250);
  EXPECT_FALSE(progress.Due(512, 300));
  EXPECT_TRUE(progress.Due(1000, 300)) << "the last byte is always shown";
  progress.Rows(1000, 300);
  EXPECT_FALSE(progress.Due(1000, 900)) << "and only once";
  EXPECT_FALSE(progress.Due(1256, 400)) << "more than the size said: no faster than before";
  EXPECT_TRUE(progress.Due(1256, 550));
  progress.Stop();
  EXPECT_FALSE(progress.Due(0, 5000));
}

}  // namespace
}  // namespace yapp
