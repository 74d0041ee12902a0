// The sim line for real: the simulator program as a child, on a socket pair
// and a pipe.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/int14/endpoint.h"
#include "platform/int14/int14.h"
#include "platform/int14/sim_test_support.h"

namespace int14 {
namespace {

using simtest::LogHas;
using simtest::ReadUntil;
using simtest::Send;

class SimEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXAL_TNCSIM", TNCSIM_PATH, 1);
    log = dir.path + "/events.log";
  }
  std::unique_ptr<Endpoint> Line(const std::string& more = "") {
    return MakeEndpoint("sim:--log=" + log + ",--dir=" + dir.path + more);
  }
  simtest::TempDir dir;
  std::string log;
};

TEST_F(SimEndpointTest, CommandsBreakAndRtsReachTheSimulator) {
  auto line = Line();
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Open());
  std::string got;
  ASSERT_TRUE(ReadUntil(*line, "cmd:", got)) << got;
  ASSERT_TRUE(Send(*line, "MYCALL N0CALL\r"));
  EXPECT_TRUE(ReadUntil(*line, "MYCALL was NOCALL\r\ncmd:", got)) << got;
  EXPECT_TRUE(LogHas(log, "cmd MYCALL N0CALL"));

  got.clear();
  ASSERT_TRUE(Send(*line, "CONV\r"));
  ASSERT_TRUE(LogHas(log, "mode converse"));
  line->SendBreak();
  EXPECT_TRUE(ReadUntil(*line, "\r\ncmd:", got)) << got;
  EXPECT_TRUE(LogHas(log, "break"));
  EXPECT_TRUE(LogHas(log, "mode command"));

  // RTS inactive holds the answer until RTS is active again.
  got.clear();
  line->SetRts(false);
  ASSERT_TRUE(Send(*line, "ECHO\r"));
  EXPECT_FALSE(ReadUntil(*line, "ECHO ON", got, 700)) << got;
  line->SetRts(true);
  EXPECT_TRUE(ReadUntil(*line, "ECHO ON", got)) << got;
  EXPECT_TRUE(LogHas(log, "rts off"));
  EXPECT_TRUE(LogHas(log, "rts on"));
  EXPECT_FALSE(LogHas(log, "break\nbreak", 0));  // the long hold was no second break
}

// The terminal reads nothing during its pauses, while the TNC goes on
// echoing and answering, often a byte a time. All of it must wait in the
// line, as a serial line's buffer holds it, however small the TNC's writes:
// here each typed byte's echo comes before the next is typed, so each is a
// write of its own, and nothing is read until the end.
TEST_F(SimEndpointTest, SmallWritesOfTheTncWaitInTheLineWhileNothingReads) {
  auto line = Line(",--rate=0");
  ASSERT_TRUE(line->Open());
  std::string got;
  ASSERT_TRUE(ReadUntil(*line, "cmd:", got)) << got;
  const std::string typed(64, 'x');
  for (std::size_t i = 0; i < typed.size(); ++i) {
    ASSERT_TRUE(Send(*line, typed.substr(i, 1)));
    int waiting = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ioctl(line->Fd(), FIONREAD, &waiting) == 0 && waiting < static_cast<int>(i + 1) &&
           std::chrono::steady_clock::now() < end) {
      usleep(1000);
    }
    ASSERT_EQ(waiting, static_cast<int>(i + 1)) << "the echo of byte " << i + 1;
  }
  got.clear();
  EXPECT_TRUE(ReadUntil(*line, typed, got)) << got;
  EXPECT_EQ(got, typed);
}

TEST_F(SimEndpointTest, ChatWithTheRemoteStation) {
  auto line = Line(",--rate=0");
  ASSERT_TRUE(line->Open());
  std::string got;
  ASSERT_TRUE(ReadUntil(*line, "cmd:", got));
  ASSERT_TRUE(Send(*line, "C REMOTE\r"));
  EXPECT_TRUE(ReadUntil(*line, "*** CONNECTED to REMOTE", got)) << got;
  ASSERT_TRUE(Send(*line, "hello there\r"));
  EXPECT_TRUE(ReadUntil(*line, "You said: hello there\r", got)) << got;
}

TEST_F(SimEndpointTest, ReopenStartsAFreshSimulator) {
  auto line = Line();
  ASSERT_TRUE(line->Open());
  std::string got;
  ASSERT_TRUE(ReadUntil(*line, "cmd:", got));
  line->Close();
  EXPECT_EQ(line->Fd(), -1);
  ASSERT_TRUE(line->Open());
  got.clear();
  EXPECT_TRUE(ReadUntil(*line, "cmd:", got)) << got;
}

TEST_F(SimEndpointTest, AFailingSimulatorIsALineThatIsGone) {
  auto line = Line(",--no-such-option");
  ASSERT_TRUE(line->Open());
  std::string got;
  EXPECT_FALSE(ReadUntil(*line, "cmd:", got));
  std::uint8_t b;
  EXPECT_LT(line->Read(&b, 1), 0);
}

TEST_F(SimEndpointTest, MissingProgramCannotBeOpened) {
  setenv("VEXAL_TNCSIM", "/nonexistent/tncsim", 1);
  auto line = Line();
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->Open());
}

TEST_F(SimEndpointTest, TheResidentServiceServesTheSimLine) {
  const std::string lines = "sim:--rate=0,--log=" + log + " /nonexistent/ttyX";
  auto service = OpenVector(nullptr, lines.c_str());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Call(kFnProbe, 0, 0), kProbeAnswer);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find("cmd:") == std::string::npos && std::chrono::steady_clock::now() < end) {
    service->WaitInput(-1, 100);
    while (service->Call(kFnStatus, 0, 0) & 0x0100) {
      got += static_cast<char>(service->Call(kFnRead, 0, 0) & 0xFF);
    }
  }
  EXPECT_NE(got.find("cmd:"), std::string::npos) << got;
  service->Call(kFnBreak, 0, 0);
  EXPECT_TRUE(LogHas(log, "break"));
}

}  // namespace
}  // namespace int14
