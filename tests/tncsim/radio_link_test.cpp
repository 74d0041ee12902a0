#include "tncsim/radio_link.h"

#include <gtest/gtest.h>

#include <array>

#include "tncsim/tnc_fixture.h"

namespace tncsim {
namespace {

// The rate seen through a busy direction over about a simulated minute: the
// TNC fed as fast as it takes bytes in transparent mode, the bytes counted as
// their frames arrive, divided by the time of the last arrival.
double MeasuredRate(std::uint32_t rate, std::uint32_t pacLen) {
  tests::TncFixture f(rate);
  f.Type("PACLEN " + std::to_string(pacLen % 256) + "\r");
  f.ConnectAndTransparent();
  const tnc::Micros start = f.now;
  const std::uint64_t minute = rate / 8 * 60;
  std::uint64_t arrived = 0;
  tnc::Micros last = start;
  while (arrived < minute) {
    // Keep the TNC's queue topped up; it refuses what it has no room for.
    for (int i = 0; i < 512 && f.tnc.FromHost('x', f.now); ++i) {
    }
    f.tnc.Tick(f.now);
    f.radio.TakeRequests(f.now);
    f.now = std::max(f.now + 1, f.link.up.NextArrival());
    while (const Frame* fr = f.link.up.Arrived(f.now)) {
      arrived += fr->length;
      last = fr->deliverAt;
      f.link.up.PopFront();
    }
  }
  return static_cast<double>(arrived) * 8 * tnc::kMicrosPerSecond / static_cast<double>(last - start);
}

TEST(RadioLink, CarriesItsRateWithinOnePercentOverAMinute) {
  for (const auto& [rate, pacLen] : {std::pair{9600u, 128u}, {1200u, 128u}, {9600u, 37u},
                                      {300u, 256u}, {115200u, 1u}}) {
    EXPECT_NEAR(MeasuredRate(rate, pacLen), rate, rate * 0.01)
        << rate << " bit/s, PACLEN " << pacLen;
  }
}

TEST(RadioLink, FrameArrivesAfterItsAirTimeAndTheDelay) {
  LinkDirection d;
  d.SetTiming({9600, 50 * tnc::kMicrosPerMs});
  std::array<std::uint8_t, 120> data{};
  ASSERT_TRUE(d.Send(FrameKind::kData, data.data(), data.size(), 0));
  ASSERT_TRUE(d.Send(FrameKind::kData, data.data(), data.size(), 0));
  // 120 bytes at 9600 bit/s are 100 ms on the air; the second follows the first.
  EXPECT_EQ(d.NextArrival(), 150 * tnc::kMicrosPerMs);
  EXPECT_EQ(d.Arrived(150 * tnc::kMicrosPerMs - 1), nullptr);
  ASSERT_NE(d.Arrived(150 * tnc::kMicrosPerMs), nullptr);
  d.PopFront();
  EXPECT_EQ(d.NextArrival(), 250 * tnc::kMicrosPerMs);
}

TEST(RadioLink, UnlimitedRateHasOnlyTheDelayAndAFullQueueRefuses) {
  LinkDirection d;
  d.SetTiming({0, 7});
  std::uint8_t b = 0;
  for (std::size_t i = 0; i < LinkDirection::kFrames; ++i) {
    ASSERT_TRUE(d.Send(FrameKind::kData, &b, 1, 100));
  }
  EXPECT_FALSE(d.Send(FrameKind::kData, &b, 1, 100));
  EXPECT_EQ(d.NextArrival(), 107u);
}

}  // namespace
}  // namespace tncsim
