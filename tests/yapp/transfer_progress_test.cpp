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

TEST(TransferProgressTest, RowsForDoneBytesAndTime) {
  struct Case {
    std::int64_t total, startDone, done;
    std::uint64_t elapsedMs;
    const char* bar;
    const char* rate;
  };
  const Case cases[] = {
      {1000, 0, 0, 0, "[------------------------------]   0%", "measuring the rate"},
      {1000, 0, 256, 999, "[#######-----------------------]  25%", "measuring the rate"},
      // 1 MB at 1200 bit/s: about 110 bytes a second, over two and a half hours.
      {1048576, 0, 1100, 10000, "[------------------------------]   0%", "110 B/s, 2:38:43 left"},
      {3000, 0, 1500, 2000, "[###############---------------]  50%", "750 B/s, 0:02 left"},
      {3000, 0, 2999, 2000, "[#############################-]  99%", "1499 B/s, 0:01 left"},
      // A resumed transfer: only what moved since the start makes the rate.
      {10000, 5000, 6000, 1000, "[##################------------]  60%", "1000 B/s, 0:04 left"},
      {100000000, 0, 50000000, 2000, "[###############---------------]  50%", "24414 KB/s, 0:02 left"},
      {1000, 0, 1000, 65000, "[##############################] 100%", "done in 1:05"},
      {1000, 0, 1300, 3000, "[##############################] 100%", "done in 0:03"},
      {0, 0, 0, 10, "[##############################] 100%", "done in 0:00"},
      {1000, 0, 500, 3600000, "[###############---------------]  50%", "0 B/s, 1:00:00 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.done));
    TransferProgress progress;
    progress.Start(c.total, c.startDone, 5000);
    const ProgressRows rows = progress.Rows(c.done, 5000 + c.elapsedMs);
    EXPECT_EQ(Trimmed(rows.done), c.bar);
    EXPECT_EQ(Trimmed(rows.rate), c.rate);
  }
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
