// RemoteStation: the station at the far end of the radio link. It answers a
// connect to its call with a greeting, chats line by line (a few commands,
// anything else is echoed back), and is a YAPP peer both ways.
#pragma once

#include <string>

#include "common/text.h"
#include "tnc/event_log.h"
#include "tncsim/radio_link.h"
#include "tnc/tnc_time.h"
#include "tncsim/station_yapp.h"

namespace tncsim {

struct StationOptions {
  std::string call = "REMOTE";
  std::string dir = ".";
  bool answerConnect = true;
  YappMisbehaviour yapp;
};

class RemoteStation {
 public:
  RemoteStation(const StationOptions& options, RadioLink& link, tnc::EventLog& log);

  // Offers a frame that arrived; false when there is no room for the answer yet.
  bool FromLink(const Frame& frame, tnc::Micros now);
  // Timers, file data and moving queued bytes onto the link in packets of pacLen.
  void Step(tnc::Micros now, std::uint32_t pacLen);
  tnc::Micros NextDeadline() const { return yapp_.NextDeadline(); }
  // What it sent still waits to go on the air (see StationYapp::OutputHeld).
  void OutputHeld(tnc::Micros now) { yapp_.OutputHeld(now); }
  // The user's TNC passes everything now, so a YAPP peer may start.
  void PeerReady(tnc::Micros now) { yapp_.PeerReady(now); }
  bool Connected() const { return connected_; }

 private:
  void ChatByte(std::uint8_t b, tnc::Micros now);
  void ChatLine(tnc::Micros now);
  void Say(std::string_view text);
  void SayLine(std::string_view text);
  void Drop(tnc::Micros now);

  StationOptions options_;
  RadioLink& link_;
  tnc::EventLog& log_;
  StationOut out_;
  StationYapp yapp_;
  bool connected_ = false;
  bool disconnectAfterOutput_ = false;
  bool sawEnq_ = false;
  vexal::Text<255> line_;
};

}  // namespace tncsim
