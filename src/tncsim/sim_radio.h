// The simulator's radio side of the TNC core: the core's requests become
// frames on the simulated radio link, and the station's frames become the
// core's events. The link does no AX.25; a connect that the station does
// not answer gives up after a fixed time, as a real link does after its
// retries.
#pragma once

#include "tnc/tnc.h"
#include "tnc/event_log.h"
#include "tncsim/radio_link.h"
#include "tnc/tnc_time.h"

namespace tncsim {

class SimRadio {
 public:
  static constexpr tnc::Micros kConnectTimeout = 5 * tnc::kMicrosPerSecond;

  SimRadio(tnc::Tnc& tnc, RadioLink& link, tnc::EventLog& log) : tnc_(tnc), link_(link), log_(log) {}

  // Turns the core's requests into frames while the link has room for them.
  // True when any request was taken.
  bool TakeRequests(tnc::Micros now);
  // Offers a frame that arrived from the station; false when the core has no
  // room for it yet.
  bool FromLink(const Frame& frame, tnc::Micros now);
  // The connect time-out.
  void Tick(tnc::Micros now);
  tnc::Micros NextDeadline() const { return connectDeadline_; }

 private:
  tnc::Tnc& tnc_;
  RadioLink& link_;
  tnc::EventLog& log_;
  tnc::CallText calling_;
  tnc::Micros connectDeadline_ = tnc::kNever;
};

}  // namespace tncsim
