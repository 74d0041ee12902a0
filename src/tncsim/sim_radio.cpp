#include "tncsim/sim_radio.h"

namespace tncsim {

namespace {

using tnc::RadioEvent;
using tnc::RadioEventKind;
using tnc::RadioRequest;
using tnc::RadioRequestKind;

}  // namespace

bool SimRadio::TakeRequests(tnc::Micros now) {
  bool took = false;
  while (const RadioRequest* r = tnc_.NextRequest()) {
    switch (r->kind) {
      case RadioRequestKind::kSendData:
      case RadioRequestKind::kSendFrame:
        if (!link_.up.DataRoom()) return took;
        link_.up.Send(FrameKind::kData, r->info.bytes.data(), r->info.length, now);
        break;
      case RadioRequestKind::kConnect:
        if (link_.up.FreeFrames() == 0) return took;
        calling_ = r->call;
        connectDeadline_ = now + kConnectTimeout;
        link_.up.Send(FrameKind::kConnect, r->call.Data(), r->call.Length(), now);
        break;
      case RadioRequestKind::kDisconnect:
        if (link_.up.FreeFrames() == 0) return took;
        connectDeadline_ = tnc::kNever;
        link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
        break;
      // The simulated channel has no parameters, nobody who hears unproto
      // frames, and no second caller.
      case RadioRequestKind::kSetParameters:
      case RadioRequestKind::kSendUnproto:
      case RadioRequestKind::kRefuseConnect:
        break;
    }
    tnc_.PopRequest();
    took = true;
  }
  return took;
}

bool SimRadio::FromLink(const Frame& frame, tnc::Micros now) {
  RadioEvent event;
  switch (frame.kind) {
    case FrameKind::kConnectAck:
      if (connectDeadline_ == tnc::kNever) return true;  // late, or called off
      event.kind = RadioEventKind::kConnected;
      event.call = calling_;
      if (!tnc_.FromRadio(event, now)) return false;
      connectDeadline_ = tnc::kNever;
      return true;
    case FrameKind::kDisconnect:
      event.kind = RadioEventKind::kDisconnected;
      event.call = calling_;
      return tnc_.FromRadio(event, now);
    case FrameKind::kConnect:
      return true;  // nobody calls this TNC
    case FrameKind::kData:
      event.kind = RadioEventKind::kData;
      event.info.length = frame.length;
      std::copy_n(frame.data.data(), frame.length, event.info.bytes.data());
      return tnc_.FromRadio(event, now);
  }
  return true;
}

void SimRadio::Tick(tnc::Micros now) {
  if (now < connectDeadline_) return;
  RadioEvent event;
  event.kind = RadioEventKind::kRetryExceeded;
  event.call = calling_;
  if (!tnc_.FromRadio(event, now)) return;
  connectDeadline_ = tnc::kNever;
  log_.Write("connect-failed", calling_.View());
}

}  // namespace tncsim
