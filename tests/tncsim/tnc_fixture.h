// Fixtures for the simulator's cores: time moves only when a test says so.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tnc/event_log.h"
#include "tncsim/radio_link.h"
#include "tncsim/simulator.h"
#include "tncsim/sim_radio.h"
#include "tnc/tnc.h"

namespace tncsim::tests {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The TNC on the simulated radio link; the test plays the station by
// putting frames into the down direction and reading the up direction.
class TncFixture {
 public:
  explicit TncFixture(std::uint32_t rate = 0) : tnc(&log), radio(tnc, link, log) {
    log.KeepLines(true);
    link.SetTiming({rate, 0});
    tnc.PowerOn(now);
    Host();
  }

  void Type(const std::string& s) {
    for (char c : s) {
      ASSERT_TRUE(tnc.FromHost(static_cast<std::uint8_t>(c), now));
    }
    Run();
  }
  // Moves time forward in ms, running what falls due on the way.
  void Wait(std::uint64_t ms) {
    const tnc::Micros end = now + ms * tnc::kMicrosPerMs;
    for (;;) {
      tnc::Micros next = std::min({tnc.NextDeadline(), radio.NextDeadline(), link.up.NextArrival()});
      if (next <= now) next = now + 1;
      if (next > end) break;
      now = next;
      Run();
    }
    now = end;
    Run();
  }
  void Run() {
    tnc.Tick(now);
    radio.Tick(now);
    radio.TakeRequests(now);
    while (const Frame* f = link.up.Arrived(now)) {
      if (f->kind == FrameKind::kConnect) {
        connects.append(reinterpret_cast<const char*>(f->data.data()), f->length);
      }
      link.up.PopFront();
    }
  }
  // The station accepts the connect.
  void Accept() {
    Frame ack;
    ack.kind = FrameKind::kConnectAck;
    ASSERT_TRUE(radio.FromLink(ack, now));
    Run();
  }
  // Everything the TNC has for the host since the last call.
  std::string Host() {
    std::string out;
    while (!tnc.ToHost().Empty()) out += static_cast<char>(tnc.ToHost().Pop());
    return out;
  }
  void ConnectAndTransparent() {
    Type("C REMOTE\r");
    Accept();
    Type("\003TRANS\r");
    Host();
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : log.Lines()) {
      if (l == line) return true;
    }
    return false;
  }

  tnc::EventLog log;
  RadioLink link;
  tnc::Tnc tnc;
  SimRadio radio;
  tnc::Micros now = 1000 * tnc::kMicrosPerSecond;
  std::string connects;
};

}  // namespace tncsim::tests
