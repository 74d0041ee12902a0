// The harness checked against a probe program whose screen is known, so a
// failing end-to-end test points at the program and not at the harness.
#include "e2e/screen_harness.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace e2e {
namespace {

Launch Probe(std::vector<std::string> args = {}) {
  Launch launch;
  launch.program = SCREEN_PROBE_BIN;
  launch.args = std::move(args);
  return launch;
}

TEST(ScreenHarness, FindsTextAtItsPlaceAndInReverse) {
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe()));
  ASSERT_TRUE(s.WaitForText("> ", At(10, 1)));
  EXPECT_TRUE(s.Contains("READY", At(5, 10)));
  EXPECT_TRUE(s.Contains("READY", AtRow(5)));
  EXPECT_FALSE(s.Contains("READY", At(5, 9)));
  EXPECT_FALSE(s.Contains("READY", AtRow(6)));
  EXPECT_TRUE(s.IsReverse(5, 10));
  EXPECT_TRUE(s.IsReverse(5, 14));
  EXPECT_FALSE(s.IsReverse(5, 15));
  EXPECT_EQ(s.Row(5), "         READY");
  EXPECT_EQ(s.Count("READY"), 1);
  EXPECT_EQ(s.Count("never"), 0);
  Cursor c = s.CursorAt();
  EXPECT_EQ(c.row, 10);
  EXPECT_EQ(c.col, 3);
}

TEST(ScreenHarness, TypedKeysReachTheProgramAndTheExitCodeComesBack) {
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe({"--exit", "7"})));
  ASSERT_TRUE(s.WaitForText("> "));
  s.Type("ab");
  s.Type(keys::Ctrl('e'));
  s.Type(keys::kCr);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 7);
  // A control byte is in the raw output but takes no cell on the screen.
  EXPECT_NE(s.Raw().find("got [ab\x05]"), std::string::npos);
  EXPECT_TRUE(s.Contains("got [ab]"));
  EXPECT_TRUE(s.TtyRestored());
}

TEST(ScreenHarness, SeesModesLeftRawAfterTheEnd) {
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe({"--leave-raw"})));
  ASSERT_TRUE(s.WaitForText("> "));
  s.Type("x\r");
  ASSERT_TRUE(s.WaitForExit());
  testing::AssertionResult restored = s.TtyRestored();
  EXPECT_FALSE(restored);
  EXPECT_NE(std::string(restored.message()).find("ICANON"), std::string::npos);
}

TEST(ScreenHarness, SetsEnvironmentAndDirectory) {
  TempDir dir;
  Launch launch = Probe({"--print-env", "PROBE_VALUE"});
  launch.env = {"PROBE_VALUE=a b"};
  launch.cwd = dir.Path();
  ScreenSession s;
  ASSERT_TRUE(s.Start(launch));
  ASSERT_TRUE(s.WaitForText("env PROBE_VALUE=a b", AtRow(8)));
  EXPECT_TRUE(s.Contains("cwd " + dir.Path(), AtRow(7)));
}

TEST(ScreenHarness, WaitsForTextInAFile) {
  TempDir dir;
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe({"--write-file", dir.File("out.txt")})));
  ASSERT_TRUE(s.WaitForText("> "));
  s.Type("logged\r");
  EXPECT_TRUE(s.WaitForFileText(dir.File("out.txt"), "logged"));
}

TEST(ScreenHarness, AFailedWaitReportsScreenRawBytesAndKeys) {
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe()));
  ASSERT_TRUE(s.WaitForText("> "));
  s.Type("q");
  testing::AssertionResult r = s.WaitForText("never shown", Anywhere(), Millis(200));
  ASSERT_FALSE(r);
  std::string report = r.message();
  EXPECT_NE(report.find("\"never shown\" anywhere"), std::string::npos) << report;
  EXPECT_NE(report.find("  5 |         READY"), std::string::npos) << report;
  EXPECT_NE(report.find("\\e[5;10H\\e[7mREADY"), std::string::npos) << report;
  EXPECT_NE(report.find("last keys typed: q"), std::string::npos) << report;
}

TEST(ScreenHarness, AWaitEndsAtOnceWhenTheProgramEnds) {
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe({"--exit", "3"})));
  ASSERT_TRUE(s.WaitForText("> "));
  s.Type("\r");
  testing::AssertionResult r = s.WaitForText("never shown");
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("ended with code 3"), std::string::npos);
}

TEST(ScreenHarness, ASignalEndsTheProgram) {
  ScreenSession s;
  ASSERT_TRUE(s.Start(Probe({"--wait-signal"})));
  ASSERT_TRUE(s.WaitForText("waiting"));
  s.Signal(SIGTERM);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 128 + SIGTERM);
}

TEST(PtyLine, CarriesEveryByteBothWays) {
  PtyLine line;
  ASSERT_TRUE(line.Ok());
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The probe's side is opened as the program would open a device.
  int fd = open(line.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, all.data(), all.size()), 256);
  EXPECT_TRUE(line.WaitForBytes(all));
  line.Write("\x03\r");
  char buf[2];
  ASSERT_EQ(read(fd, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "\x03\r");
  close(fd);
}

}  // namespace
}  // namespace e2e
