// KissDeviceStation: the remote station on a KISS device (tncsim --kiss),
// with our own AX.25 data link (ax25::KissStation) for its connects, as a
// station behind a KISS TNC or an encapsulator in KISS mode (ax25ipd for
// AXUDP). The link's frames cost no airtime here: it acknowledges at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ax25/kiss_station.h"
#include "tnc/event_log.h"
#include "tnc/tnc_time.h"
#include "tncsim/radio_link.h"
#include "tncsim/remote_station.h"

namespace tncsim {

class KissDeviceStation {
 public:
  // options.call must be a station call (ParseAddress).
  KissDeviceStation(const StationOptions& options, const ax25::Address& call, tnc::EventLog& log);

  void FromDevice(const std::uint8_t* data, std::size_t n, tnc::Micros now);
  void Step(tnc::Micros now);
  tnc::Micros NextDeadline() const;
  std::size_t TakeForDevice(std::uint8_t* out, std::size_t capacity) {
    return kiss_.TakeLineOutput(out, capacity);
  }
  bool HasOutput() const { return kiss_.HasLineOutput(); }

 private:
  void LinkToStation(tnc::Micros now);
  bool StationToLink(tnc::Micros now);  // true when it moved data

  tnc::EventLog& log_;
  RadioLink link_;
  RemoteStation station_;
  ax25::KissStation kiss_;
};

// The loop around it on the device path: raw, until the device hangs up or
// a signal ends the program. 2 for a call that is not a station call, 1 when
// the device cannot be opened.
int RunKissStation(const std::string& device, const StationOptions& options, tnc::EventLog& log);

}  // namespace tncsim
