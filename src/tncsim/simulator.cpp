#include "tncsim/simulator.h"

#include <algorithm>
#include <string_view>

namespace tncsim {

namespace {

constexpr std::string_view kBanner = "tncsim 1.0, a simulated TNC";

}  // namespace

Simulator::Simulator(const SimConfig& config, tnc::EventLog& log)
    : tnc_(&log), radio_(tnc_, link_, log), station_(config.station, link_, log) {
  link_.SetTiming(config.link);
  tnc_.SetBanner(kBanner);
  tnc_.SetRtsBreak(config.rtsBreak);
  tnc_.SetAutoLf(config.autoLf);
}

void Simulator::Start(tnc::Micros now) {
  tnc_.PowerOn(now);
  Step(now);
}

std::size_t Simulator::FromHost(const std::uint8_t* data, std::size_t n, tnc::Micros now) {
  upBlocked_ = downBlocked_ = false;
  std::size_t taken = 0;
  while (taken < n && tnc_.FromHost(data[taken], now)) ++taken;
  Step(now);
  return taken;
}

void Simulator::Break(tnc::Micros now) {
  upBlocked_ = downBlocked_ = false;
  tnc_.Break(now);
  Step(now);
}

void Simulator::SetRts(bool active, tnc::Micros now) {
  upBlocked_ = downBlocked_ = false;
  tnc_.SetRts(active, now);
  Step(now);
}

void Simulator::Step(tnc::Micros now) {
  // Repeats while anything moves: a delivered frame may free room for the
  // next one or make the other side answer at once.
  for (bool moved = true; moved;) {
    moved = false;
    tnc_.Tick(now);
    radio_.Tick(now);
    moved = radio_.TakeRequests(now);
    upBlocked_ = false;
    while (const Frame* f = link_.up.Arrived(now)) {
      if (!station_.FromLink(*f, now)) {
        upBlocked_ = true;
        break;
      }
      link_.up.PopFront();
      moved = true;
    }
    // The station's user starts a transfer when told to, which is when the
    // TNC has gone transparent.
    if (tnc_.Mode() == tnc::TncMode::kTransparent) station_.PeerReady(now);
    station_.Step(now, tnc_.PacLen());
    downBlocked_ = false;
    while (const Frame* f = link_.down.Arrived(now)) {
      if (!radio_.FromLink(*f, now)) {
        downBlocked_ = true;
        break;
      }
      link_.down.PopFront();
      moved = true;
    }
  }
}

std::size_t Simulator::TakeForHost(std::uint8_t* out, std::size_t capacity) {
  if (!tnc_.RtsActive()) return 0;
  const std::size_t n = tnc_.ToHost().Read(out, capacity);
  if (n > 0) upBlocked_ = downBlocked_ = false;
  return n;
}

bool Simulator::HasOutputForHost() const {
  return tnc_.RtsActive() && !tnc_.ToHost().Empty();
}

tnc::Micros Simulator::NextEvent() const {
  return std::min({tnc_.NextDeadline(), radio_.NextDeadline(), station_.NextDeadline(),
                   upBlocked_ ? tnc::kNever : link_.up.NextArrival(),
                   downBlocked_ ? tnc::kNever : link_.down.NextArrival()});
}

}  // namespace tncsim
