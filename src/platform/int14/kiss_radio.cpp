#include "platform/int14/kiss_radio.h"

#include <algorithm>

namespace int14 {

namespace {

tnc::RadioEventKind KindOf(ax25::LinkEventKind k) {
  switch (k) {
    case ax25::LinkEventKind::kConnected: return tnc::RadioEventKind::kConnected;
    case ax25::LinkEventKind::kIncomingConnect: return tnc::RadioEventKind::kIncoming;
    case ax25::LinkEventKind::kDisconnected: return tnc::RadioEventKind::kDisconnected;
    case ax25::LinkEventKind::kRetryExceeded: return tnc::RadioEventKind::kRetryExceeded;
    case ax25::LinkEventKind::kBusy: return tnc::RadioEventKind::kBusy;
    case ax25::LinkEventKind::kLinkReset: return tnc::RadioEventKind::kLinkReset;
  }
  return tnc::RadioEventKind::kDisconnected;
}

// KISS gives TXDELAY and SLOTTIME in 10 ms.
constexpr ax25::Micros kKissTimeUnit = 10 * ax25::kMicrosPerMs;

std::uint8_t InKissUnits(ax25::Micros t) {
  return static_cast<std::uint8_t>(std::min<ax25::Micros>(t / kKissTimeUnit, 0xFF));
}

}  // namespace

KissRadio::KissRadio(std::uint8_t radioPort) : station_(DefaultCall()) {
  station_.SetRadioPort(radioPort);
}

void KissRadio::LineOpened() {
  station_.LineOpened();
  txDelay_ = persist_ = slotTime_ = kNotSent;
  if (haveApplied_) Apply(appliedCall_, applied_);
}

bool KissRadio::NextLinkEvent(tnc::RadioEventKind& kind, tnc::CallText& call) {
  ax25::LinkEvent e;
  if (!station_.Link().NextEvent(e)) return false;
  kind = KindOf(e.kind);
  call = ToCall(e.peer);
  return true;
}

void KissRadio::Apply(const tnc::CallText& myCall, const ax25::LinkParams& p) {
  appliedCall_ = myCall;
  applied_ = p;
  haveApplied_ = true;
  ax25::Address local;
  if (ToAddress(myCall, local)) station_.SetLocal(local);
  station_.Link().SetParams(p);
  auto keying = [&](ax25::KissCommand c, std::uint16_t& last, std::uint8_t value) {
    if (last == value) return;
    last = value;
    station_.SetTncParameter(c, value);
  };
  keying(ax25::KissCommand::kTxDelay, txDelay_, InKissUnits(p.txDelay));
  keying(ax25::KissCommand::kPersist, persist_, p.persist);
  keying(ax25::KissCommand::kSlotTime, slotTime_, InKissUnits(p.slotTime));
}

// The requests on our own data link; a link being set up or cleared takes
// data as a connected one does.
struct KissRadio::Carrier {
  KissRadio& radio;
  ax25::Micros now;
  void Configure(const tnc::CallText& myCall, const ax25::LinkParams& p) {
    radio.Apply(myCall, p);
  }
  void Connect(const ax25::Address& to, const ax25::Path& via) { Link().Connect(to, via, now); }
  void Disconnect() { Link().Disconnect(now); }
  bool Linked() { return Link().State() != ax25::LinkState::kDisconnected; }
  std::size_t SendRoom() { return Link().SendRoom(); }
  void Send(const std::uint8_t* data, std::size_t n) { Link().Send(data, n, now); }
  void SendUnproto(const ax25::Address& to, const ax25::Path& via, const std::uint8_t* data,
                   std::size_t n) {
    radio.station_.SendUnproto(to, via, data, n);
  }
  ax25::DataLink& Link() { return radio.station_.Link(); }
};

bool KissRadio::Take(const tnc::RadioRequest& r, ax25::Micros now) {
  Carrier carrier{*this, now};
  if (!CarryRequest(r, carrier)) return false;
  station_.Pump(now);
  return true;
}

}  // namespace int14
