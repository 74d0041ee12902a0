// The TNC core alone, with the test as its radio side: requests are taken as
// soon as they are made, and events are given by the test. Time moves only
// when a test says so.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tnc/event_log.h"
#include "tnc/tnc.h"

namespace tnc::tests {


inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

class TncFixture {
 public:
  TncFixture() : tnc(&log) {
    log.KeepLines(true);
    tnc.PowerOn(now);
    Run();
    Host();
    requests.clear();
  }

  void Type(const std::string& s) {
    for (char c : s) {
      ASSERT_TRUE(tnc.FromHost(static_cast<std::uint8_t>(c), now));
    }
    Run();
  }
  // Moves time forward in ms, running what falls due on the way.
  void Wait(std::uint64_t ms) {
    const Micros end = now + ms * tnc::kMicrosPerMs;
    for (;;) {
      Micros next = tnc.NextDeadline();
      if (next <= now) next = now + 1;
      if (next > end) break;
      now = next;
      Run();
    }
    now = end;
    Run();
  }
  // Takes every request the core has made.
  void Run() {
    tnc.Tick(now);
    while (const tnc::RadioRequest* r = tnc.NextRequest()) {
      const std::string info(r->info.View());
      switch (r->kind) {
        case tnc::RadioRequestKind::kSendData:
          sent += info;
          frameSizes.push_back(info.size());
          break;
        case tnc::RadioRequestKind::kSendFrame: sent += info; break;
        case tnc::RadioRequestKind::kConnect: connects += std::string(r->call.View()); break;
        default: break;
      }
      requests.push_back(*r);
      tnc.PopRequest();
    }
  }
  void Event(tnc::RadioEventKind kind, std::string_view call = "REMOTE") {
    tnc::RadioEvent e;
    e.kind = kind;
    e.call.Assign(call);
    ASSERT_TRUE(tnc.FromRadio(e, now));
    Run();
  }
  // The called station accepts the connect.
  void Accept() { Event(tnc::RadioEventKind::kConnected, connects.empty() ? "REMOTE" : connects); }
  void StationSends(const std::string& s) {
    tnc::RadioEvent e;
    e.kind = tnc::RadioEventKind::kData;
    e.info.length = static_cast<std::uint16_t>(s.size());
    std::copy(s.begin(), s.end(), e.info.bytes.begin());
    ASSERT_TRUE(tnc.FromRadio(e, now));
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
    return std::find(log.Lines().begin(), log.Lines().end(), line) != log.Lines().end();
  }

  tnc::EventLog log;
  tnc::Tnc tnc;
  Micros now = 1000 * tnc::kMicrosPerSecond;
  std::string sent;  // data bytes that went out on the radio
  std::vector<std::size_t> frameSizes;
  std::string connects;
  std::vector<tnc::RadioRequest> requests;
};

}  // namespace tnc::tests
