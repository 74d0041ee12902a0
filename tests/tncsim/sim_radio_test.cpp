#include "tncsim/sim_radio.h"

#include <gtest/gtest.h>

#include "tncsim/tnc_fixture.h"

namespace tncsim {
namespace {

// The simulated link has no AX.25 retries: a connect that the station does
// not answer gives up after a fixed time, as a real link does after N2.
TEST(SimRadio, AnUnansweredConnectGivesUpAfterItsTime) {
  tests::TncFixture f;
  f.Type("C NOBODY\r");
  EXPECT_EQ(f.connects, "NOBODY");
  f.Host();
  f.Wait(SimRadio::kConnectTimeout / tnc::kMicrosPerMs - 1);
  EXPECT_EQ(f.Host(), "");
  f.Wait(1);
  EXPECT_EQ(f.Host(), "\r\n*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:");
  EXPECT_TRUE(f.Logged("connect-failed NOBODY"));
  // An answer that comes after all is not a connection.
  f.Accept();
  EXPECT_EQ(f.Host(), "");
  EXPECT_EQ(f.tnc.Link(), tnc::LinkState::kDisconnected);
}

}  // namespace
}  // namespace tncsim
