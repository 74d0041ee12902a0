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

// The requests on the program's own link.
struct AgwRadio::Carrier {
  ax25::AgwClient& client;
  void Configure(const tnc::CallText& myCall, const ax25::LinkParams& p) {
    ax25::Address local;
    if (ToAddress(myCall, local)) client.SetLocal(local);
    client.SetPacLen(p.pacLen);
    client.SetWindow(p.window);
  }
  void Connect(const ax25::Address& to, const ax25::Path& via) { client.Connect(to, via); }
  void Disconnect() { client.Disconnect(); }
  bool Linked() const { return client.Linked(); }
  std::size_t SendRoom() const { return ax25::AgwClient::kSendQueueBytes - client.Unsent(); }
  void Send(const std::uint8_t* data, std::size_t n) { client.Send(data, n); }
  void SendUnproto(const ax25::Address& to, const ax25::Path& via, const std::uint8_t* data,
                   std::size_t n) {
    client.SendUnproto(to, via, data, n);
  }
};

bool AgwRadio::Take(const tnc::RadioRequest& r, ax25::Micros now) {
  Carrier carrier{client_};
  if (!CarryRequest(r, carrier)) return false;
  client_.Tick(now);
  return true;
}

}  // namespace int14
