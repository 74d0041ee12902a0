// Between the TNC core's radio requests and events (calls as text) and the
// AX.25 library's addresses, paths, frames and link parameters; and the
// order in which a radio side hands its events to the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ax25/data_link.h"
#include "ax25/frame.h"
#include "tnc/radio_side.h"

namespace int14 {

// False for a call that is not a station call (the core checks calls, so
// this is only a guard).
bool ToAddress(const tnc::CallText& call, ax25::Address& out);
bool ToPath(const tnc::DigipeaterPath& calls, ax25::Path& out);
tnc::CallText ToCall(const ax25::Address& a);
// The frame as the monitor shows it.
void ToHeard(const ax25::Frame& f, tnc::HeardFrame& out);
// The called station and path of a connect request, the destination and
// path of an unproto request.
bool RequestTarget(const tnc::RadioRequest& r, ax25::Address& to, ax25::Path& via);
// The call a radio side has before the core sets MYCALL.
ax25::Address DefaultCall();
// A trailing "#N" of an endpoint text names the radio port of a modem with
// several (0..15); it is cut from text. False for a port beyond 15 or not a
// number.
bool SplitRadioPort(std::string_view& text, std::uint8_t& port);

// The next event for the core from a radio side, in an order that keeps
// the core's view straight: a link's opening before its data, all received
// data before the link's end, heard frames when nothing else waits. The
// side offers NextLinkEvent(kind, call), ReadReceived(bytes, n) and
// NextHeard(frame). The event stays in Peek until Pop.
class RadioEventOrder {
 public:
  template <typename Side>
  const tnc::RadioEvent* Peek(Side& side) {
    if (ready_) return &event_;
    if (!held_ && side.NextLinkEvent(heldKind_, heldCall_)) held_ = true;
    if (held_ && Opens(heldKind_)) return Release();
    const std::size_t n = side.ReadReceived(event_.info.bytes.data(), event_.info.bytes.size());
    if (n != 0) {
      event_.kind = tnc::RadioEventKind::kData;
      event_.info.length = static_cast<std::uint16_t>(n);
      ready_ = true;
      return &event_;
    }
    if (held_) return Release();
    if (side.NextHeard(frame_)) {
      event_.kind = tnc::RadioEventKind::kHeard;
      ToHeard(frame_, event_.heard);
      ready_ = true;
      return &event_;
    }
    return nullptr;
  }
  void Pop() { ready_ = false; }
  void Clear() { ready_ = held_ = false; }

 private:
  static bool Opens(tnc::RadioEventKind k) {
    return k == tnc::RadioEventKind::kConnected || k == tnc::RadioEventKind::kIncoming;
  }
  const tnc::RadioEvent* Release() {
    held_ = false;
    event_.kind = heldKind_;
    event_.call = heldCall_;
    event_.path.count = 0;
    ready_ = true;
    return &event_;
  }

  tnc::RadioEvent event_;
  bool ready_ = false;
  bool held_ = false;
  tnc::RadioEventKind heldKind_ = tnc::RadioEventKind::kDisconnected;
  tnc::CallText heldCall_;
  ax25::Frame frame_;
};

// A request of the core, as every radio side reads it; the side carries it
// out through Configure(myCall, parameters), Connect(to, via), Disconnect(),
// Linked(), SendRoom(), Send(data, n) and SendUnproto(to, via, data, n).
// Data for a link that is gone is dropped. False when the data must wait
// for room in the side's send queue.
template <typename Side>
bool CarryRequest(const tnc::RadioRequest& r, Side& side) {
  ax25::Address to;
  ax25::Path via;
  switch (r.kind) {
    case tnc::RadioRequestKind::kSetParameters:
      side.Configure(r.call, r.parameters);
      break;
    case tnc::RadioRequestKind::kConnect:
      if (RequestTarget(r, to, via)) side.Connect(to, via);
      break;
    case tnc::RadioRequestKind::kDisconnect:
      side.Disconnect();
      break;
    case tnc::RadioRequestKind::kSendData:
      if (!side.Linked()) break;
      if (side.SendRoom() < r.info.length) return false;
      side.Send(r.info.bytes.data(), r.info.length);
      break;
    case tnc::RadioRequestKind::kSendUnproto:
      if (RequestTarget(r, to, via)) side.SendUnproto(to, via, r.info.bytes.data(), r.info.length);
      break;
    case tnc::RadioRequestKind::kRefuseConnect:
      break;  // the link sends a second caller away by itself
    case tnc::RadioRequestKind::kSendFrame:
      break;  // the core's own KISS mode: whole frames from the host are not carried here
  }
  return true;
}

}  // namespace int14
