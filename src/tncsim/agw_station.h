// AgwStation: the remote station served over a real AX.25 link, through
// the AGW interface of a modem program. The program's stack runs the link;
// the station sees the same connect, data and disconnect frames it sees on
// the simulated radio, so HELP, LIST, GET and YAPP uploads work as there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/agw_client.h"
#include "tnc/event_log.h"
#include "tncsim/radio_link.h"
#include "tncsim/remote_station.h"
#include "tnc/tnc_time.h"

namespace tncsim {

class AgwStation {
 public:
  // options.call must be a station call (ParseAddress).
  AgwStation(const StationOptions& options, const ax25::Address& call, tnc::EventLog& log);

  // A new connection to the program: registers the call.
  void Start(tnc::Micros now);
  // The program's bytes; returns how many were taken (see AgwClient).
  std::size_t FromAgw(const std::uint8_t* data, std::size_t n, tnc::Micros now);
  void Step(tnc::Micros now);
  tnc::Micros NextDeadline() const;
  std::size_t TakeForAgw(std::uint8_t* out, std::size_t capacity);
  bool HasOutput() const { return agw_.HasLineOutput(); }
  // The stream from the program cannot be followed: reconnect.
  bool Failed() const { return agw_.Failed(); }

 private:
  void LinkToStation(tnc::Micros now);
  bool StationToLink(tnc::Micros now);  // true when it moved data

  tnc::EventLog& log_;
  RadioLink link_;
  RemoteStation station_;
  ax25::AgwClient agw_;
  vexal::Text<9> call_;
  bool registered_ = false;
};

}  // namespace tncsim
