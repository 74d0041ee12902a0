// Simulator: the TNC, the radio link and the remote station together, as
// one core with an explicit step. The program's event loop (or a test) feeds
// host bytes, breaks and RTS with the time, calls Step, and takes the bytes
// for the host; NextEvent says when Step is due again without input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tnc/event_log.h"
#include "tncsim/radio_link.h"
#include "tncsim/remote_station.h"
#include "tncsim/sim_radio.h"
#include "tnc/tnc_time.h"
#include "tnc/tnc.h"

namespace tncsim {

struct SimConfig {
  LinkTiming link;
  StationOptions station;
  bool rtsBreak = true;
  bool autoLf = true;  // false: every line the TNC sends ends with CR alone
};

class Simulator {
 public:
  Simulator(const SimConfig& config, tnc::EventLog& log);

  // Power-on banner and prompt.
  void Start(tnc::Micros now);
  // Takes host bytes as far as there is room; returns how many were taken.
  std::size_t FromHost(const std::uint8_t* data, std::size_t n, tnc::Micros now);
  void Break(tnc::Micros now);
  void SetRts(bool active, tnc::Micros now);
  // Runs everything that is due at now.
  void Step(tnc::Micros now);
  // Bytes for the host, none while the host holds RTS inactive.
  std::size_t TakeForHost(std::uint8_t* out, std::size_t capacity);
  bool HasOutputForHost() const;
  // The next moment Step has something to do (tnc::kNever: only input wakes it).
  tnc::Micros NextEvent() const;

  tnc::Tnc& TheTnc() { return tnc_; }
  RemoteStation& Station() { return station_; }

 private:
  RadioLink link_;
  // A frame has arrived that its receiver has no room for yet; only the host
  // taking output (or more input) can change that, so no timer waits for it.
  bool upBlocked_ = false;
  bool downBlocked_ = false;
  tnc::Tnc tnc_;
  SimRadio radio_;
  RemoteStation station_;
};

}  // namespace tncsim
