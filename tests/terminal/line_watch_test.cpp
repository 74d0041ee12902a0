#include "terminal/line_watch.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/program_fakes.h"

namespace terminal {
namespace {

using tests::ProgramFakes;

class LineWatchTest : public ::testing::Test {
 protected:
  LineWatchTest() {
    config::ApplyKeyDefaults(app.settings);
    fakes.console.SetBreakCheck(false);
  }

  void SetLine(bool up, std::uint32_t losses) {
    int14::LineState state;
    state.up = up;
    state.losses = losses;
    state.endpoint = "tcp:radio:4001";
    state.reason = "the other end closed the line";
    fakes.peer.SetLineState(0, state);
  }

  int Count(std::string_view text) {
    const std::string screen = fakes.Screen();
    int n = 0;
    for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
  }

  ProgramFakes fakes;
  Vexal app{fakes.platform};
};

TEST_F(LineWatchTest, ALossAndTheReturnAreSaidOnceEach) {
  app.loop.Pass();
  EXPECT_EQ(Count("*** Line"), 0);
  SetLine(false, 1);
  for (int i = 0; i < 5; ++i) app.loop.Pass();
  EXPECT_EQ(Count("\r\n*** Line lost on port 1 (tcp:radio:4001): the other end closed the line\r\n"), 1)
      << fakes.Screen();
  // Failed reopens count as losses; the line was never back, so nothing new.
  SetLine(false, 3);
  app.loop.Pass();
  EXPECT_EQ(Count("*** Line lost"), 1);
  SetLine(true, 3);
  app.loop.Pass();
  app.loop.Pass();
  EXPECT_EQ(Count("\r\n*** Line back on port 1 (tcp:radio:4001)\r\n"), 1) << fakes.Screen();
  // Lost and back between two looks: both are said.
  SetLine(true, 4);
  app.loop.Pass();
  EXPECT_EQ(Count("*** Line lost"), 2);
  EXPECT_EQ(Count("*** Line back"), 2);
}

TEST_F(LineWatchTest, NoticesStayOutOfTheScrollBackAndTheCapture) {
  tests::TempCwd dir;
  ASSERT_TRUE(app.capture.Stream.Create("cap.txt"));
  app.capture.Open = true;
  SetLine(false, 1);
  app.loop.Pass();
  SetLine(true, 1);
  app.loop.Pass();
  EXPECT_EQ(app.scroll.LineCount(), 0);
  EXPECT_TRUE(app.scroll.Line(0).Empty());
  ASSERT_TRUE(CaptureClose(app.capture));
  EXPECT_EQ(dir.ReadFile("cap.txt"), "");
}

TEST_F(LineWatchTest, KeysTypedWhileTheLineIsDownAreSaidToBeLost) {
  SetLine(false, 1);
  fakes.device.Type("abc");
  while (fakes.device.Pending() > 0 || fakes.console.KeysBuffered()) app.loop.Pass();
  EXPECT_EQ(Count(kKeysNotSentNotice), 1) << fakes.Screen();
  // Said again only after the next loss.
  SetLine(true, 1);
  app.loop.Pass();
  SetLine(false, 2);
  fakes.device.Type("d");
  while (fakes.device.Pending() > 0 || fakes.console.KeysBuffered()) app.loop.Pass();
  EXPECT_EQ(Count(kKeysNotSentNotice), 2);
}

TEST_F(LineWatchTest, AServiceThatHasEndedEndsTheProgramWithCodeOne) {
  int14::LineState gone;
  gone.up = false;
  gone.serviceGone = true;
  fakes.peer.SetLineState(0, gone);
  EXPECT_THROW(app.loop.Pass(), crtx::ExitRoutine::ExitCalled);
  EXPECT_EQ(fakes.exits.LastExitCode(), 1);
  EXPECT_NE(fakes.Screen().find(kServiceGoneNotice), std::string::npos);
}

TEST_F(LineWatchTest, AnUploadEndsAsFailedWhenTheLineIsLost) {
  tests::TempCwd dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  dir.WriteFile("up.txt", text);
  // The line goes away after the third line has been sent.
  int sentLines = 0;
  fakes.peer.OnWrite([&](int14::FakeSerialPeer&, std::uint8_t, std::uint8_t byte) {
    if (byte == '\r' && ++sentLines == 3) SetLine(false, 1);
  });
  EXPECT_FALSE(app.uploader.TextUpload("up.txt"));
  const std::string screen = fakes.Screen();
  EXPECT_NE(screen.find(kUpLoadLineLost), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kUpLoadEnd), std::string::npos) << screen;
  EXPECT_EQ(sentLines, 3);
}

TEST_F(LineWatchTest, ATransferOnALostLineEndsAsFailedAtOnce) {
  tests::TempCwd dir;
  SetLine(false, 1);
  const std::uint64_t start = fakes.clock.MonotonicMs();
  app.transfer.YappDownload(0, "IN.BIN");
  EXPECT_EQ(app.transfer.LastResult(), yapp::kYappTimeout);
  // Not the minutes of the protocol's own wait: the result's pause alone.
  EXPECT_LT(fakes.clock.MonotonicMs() - start, 30000u);
  EXPECT_NE(fakes.Screen().find("*** Line lost"), std::string::npos);
}

}  // namespace
}  // namespace terminal
