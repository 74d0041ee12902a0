#include "platform/int14/agw_radio.h"

namespace int14 {

AgwRadio::AgwRadio(std::uint8_t radioPort) : client_(DefaultCall()) { client_.SetRadioPort(radioPort); }

void AgwRadio::LineOpened() {
  if (client_.Linked()) {
    lostLink_ = true;
    lostPeer_ = client_.Peer();
  }
  client_.Start();
}

bool AgwRadio::NextLinkEvent(tnc::RadioEventKind& kind, tnc::CallText& call) {
  if (lostLink_) {
    lostLink_ = false;
    kind = tnc::RadioEventKind::kDisconnected;
    call = ToCall(lostPeer_);
    return true;
  }
  ax25::AgwEvent e;
  while (client_.NextEvent(e)) {
    call = ToCall(e.peer);
    switch (e.kind) {
      case ax25::AgwEventKind::kRegistered:
      case ax25::AgwEventKind::kRefused:
        continue;  // the core has no word for these; a refused call is never answered
      case ax25::AgwEventKind::kConnected: kind = tnc::RadioEventKind::kConnected; return true;
      case ax25::AgwEventKind::kIncomingConnect: kind = tnc::RadioEventKind::kIncoming; return true;
      case ax25::AgwEventKind::kDisconnected: kind = tnc::RadioEventKind::kDisconnected; return true;
      case ax25::AgwEventKind::kRetryExceeded: kind = tnc::RadioEventKind::kRetryExceeded; return true;
    }
  }
  return false;
}

bool AgwRadio::Take(const tnc::RadioRequest& r, ax25::Micros now) {
  switch (r.kind) {
    case tnc::RadioRequestKind::kSetParameters: {
      ax25::Address local;
      if (ToAddress(r.parameters.myCall, local)) client_.SetLocal(local);
      client_.SetPacLen(r.parameters.pacLen);
      break;
    }
    case tnc::RadioRequestKind::kConnect: {
      ax25::Address to;
      ax25::Path via;
      if (ConnectTarget(r, to, via)) client_.Connect(to, via);
      break;
    }
    case tnc::RadioRequestKind::kDisconnect:
      client_.Disconnect();
      break;
    case tnc::RadioRequestKind::kSendData:
      if (!client_.Linked()) break;
      if (ax25::AgwClient::kSendQueueBytes - client_.Unsent() < r.info.length) return false;
      client_.Send(r.info.bytes.data(), r.info.length);
      break;
    case tnc::RadioRequestKind::kSendUnproto: {
      ax25::Address to;
      ax25::Path via;
      if (UnprotoTarget(r, to, via)) {
        client_.SendUnproto(to, via, r.info.bytes.data(), r.info.length);
      }
      break;
    }
    case tnc::RadioRequestKind::kRefuseConnect:
      break;  // the client sends a second caller away by itself
    case tnc::RadioRequestKind::kSendFrame:
      break;  // the core's own KISS mode: whole frames from the host are not carried here
  }
  client_.Tick(now);
  return true;
}

}  // namespace int14
