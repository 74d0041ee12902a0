#include "platform/int14/kiss_radio.h"

namespace int14 {

namespace {

tnc::RadioEventKind KindOf(ax25::LinkEventKind k) {
  switch (k) {
    case ax25::LinkEventKind::kConnected: return tnc::RadioEventKind::kConnected;
    case ax25::LinkEventKind::kIncomingConnect: return tnc::RadioEventKind::kIncoming;
    case ax25::LinkEventKind::kDisconnected: return tnc::RadioEventKind::kDisconnected;
    case ax25::LinkEventKind::kRetryExceeded: return tnc::RadioEventKind::kRetryExceeded;
    case ax25::LinkEventKind::kBusy: return tnc::RadioEventKind::kBusy;
  }
  return tnc::RadioEventKind::kDisconnected;
}


}  // namespace

KissRadio::KissRadio(std::uint8_t radioPort) : station_(DefaultCall()) {
  station_.SetRadioPort(radioPort);
}

void KissRadio::LineOpened() {
  station_.LineOpened();
}

bool KissRadio::NextLinkEvent(tnc::RadioEventKind& kind, tnc::CallText& call) {
  ax25::LinkEvent e;
  if (!station_.Link().NextEvent(e)) return false;
  kind = KindOf(e.kind);
  call = ToCall(e.peer);
  return true;
}

void KissRadio::Apply(const tnc::LinkParameters& p) {
  ax25::Address local;
  if (ToAddress(p.myCall, local)) station_.SetLocal(local);
  station_.Link().SetParams(ToLinkParams(p, ax25::Modulo::k8));
  auto keying = [&](ax25::KissCommand c, std::uint16_t& last, std::uint8_t value) {
    if (last == value) return;
    last = value;
    station_.SetTncParameter(c, value);
  };
  keying(ax25::KissCommand::kTxDelay, txDelay_, p.txDelayTicks);
  keying(ax25::KissCommand::kPersist, persist_, p.persist);
  keying(ax25::KissCommand::kSlotTime, slotTime_, p.slotTimeTicks);
}

bool KissRadio::Take(const tnc::RadioRequest& r, ax25::Micros now) {
  ax25::DataLink& link = station_.Link();
  switch (r.kind) {
    case tnc::RadioRequestKind::kSetParameters:
      Apply(r.parameters);
      break;
    case tnc::RadioRequestKind::kConnect: {
      ax25::Address to;
      ax25::Path via;
      if (ConnectTarget(r, to, via)) link.Connect(to, via, now);
      break;
    }
    case tnc::RadioRequestKind::kDisconnect:
      link.Disconnect(now);
      break;
    case tnc::RadioRequestKind::kSendData:
      if (link.State() == ax25::LinkState::kDisconnected) break;  // the link is gone: dropped
      if (link.SendRoom() < r.info.length) return false;
      link.Send(r.info.bytes.data(), r.info.length);
      break;
    case tnc::RadioRequestKind::kSendUnproto: {
      ax25::Address to;
      ax25::Path via;
      if (UnprotoTarget(r, to, via)) {
        station_.SendUnproto(to, via, r.info.bytes.data(), r.info.length);
      }
      break;
    }
    case tnc::RadioRequestKind::kRefuseConnect:
      break;  // the link answers a second caller DM by itself
    case tnc::RadioRequestKind::kSendFrame:
      break;  // the core's own KISS mode: whole frames from the host are not carried here
  }
  station_.Pump(now);
  return true;
}

}  // namespace int14
