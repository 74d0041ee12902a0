#include "tncsim/agw_station.h"

#include <array>
#include <string>

namespace tncsim {

namespace {
// Bytes of each frame the station sends: a YAPP data packet with its header.
constexpr std::uint32_t kStationPacLen = 256;
// The window of the program's link: direwolf's EMAXFRAME default, on the
// modulo-128 link it makes with a station that offers AX.25 2.2.
constexpr std::uint32_t kStationWindow = 32;
}  // namespace

AgwStation::AgwStation(const StationOptions& options, const ax25::Address& call, tnc::EventLog& log)
    : log_(log), station_(options, link_, log), agw_(call), call_(ax25::FormatAddress(call)) {
  // The station is behind the program's link: its frames cost no air time here.
  link_.SetTiming(LinkTiming{0, 0});
  agw_.SetPacLen(kStationPacLen);
  agw_.SetWindow(kStationWindow);
}

void AgwStation::Start(tnc::Micros now) {
  agw_.Start();
  registered_ = false;
  // A link the program had is gone with the connection.
  if (station_.Connected()) link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
}

std::size_t AgwStation::FromAgw(const std::uint8_t* data, std::size_t n, tnc::Micros now) {
  const std::size_t taken = agw_.FromLine(data, n, now);
  LinkToStation(now);
  return taken;
}

void AgwStation::LinkToStation(tnc::Micros now) {
  ax25::AgwEvent e;
  while (agw_.NextEvent(e)) {
    const std::string peer(ax25::FormatAddress(e.peer).View());
    switch (e.kind) {
      case ax25::AgwEventKind::kRegistered:
        registered_ = true;
        log_.Write("agw-registered", std::string(call_.View()));
        break;
      case ax25::AgwEventKind::kRefused:
        log_.Write("agw-refused", std::string(call_.View()));
        break;
      case ax25::AgwEventKind::kIncomingConnect:
      case ax25::AgwEventKind::kConnected:
        log_.Write("agw-connected", peer);
        link_.up.Send(FrameKind::kConnect, call_.Data(), call_.Length(), now);
        break;
      case ax25::AgwEventKind::kDisconnected:
      case ax25::AgwEventKind::kRetryExceeded:
        log_.Write("agw-disconnected", peer);
        link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
        break;
    }
  }
  std::array<std::uint8_t, kMaxFrameBytes> data;
  while (link_.up.DataRoom()) {
    const std::size_t n = agw_.ReadReceived(data.data(), data.size());
    if (n == 0) break;
    link_.up.Send(FrameKind::kData, data.data(), n, now);
  }
  while (const Frame* f = link_.up.Arrived(now)) {
    if (!station_.FromLink(*f, now)) break;
    link_.up.PopFront();
  }
}

bool AgwStation::StationToLink(tnc::Micros now) {
  bool moved = false;
  while (const Frame* f = link_.down.Arrived(now)) {
    if (f->kind == FrameKind::kData) {
      if (agw_.Unsent() + f->length > ax25::AgwClient::kSendQueueBytes) break;
      agw_.Send(f->data.data(), f->length);
      moved = true;
    } else if (f->kind == FrameKind::kDisconnect) {
      agw_.Disconnect();
    }
    link_.down.PopFront();
  }
  return moved;
}

void AgwStation::Step(tnc::Micros now) {
  LinkToStation(now);
  // The station makes a packet or two ahead of what the link took: it goes
  // on while the link takes them, so that a transfer fills the link's
  // window, not a packet or two for each wake-up.
  do {
    station_.Step(now, kStationPacLen);
  } while (StationToLink(now));
  agw_.Tick(now);
  if (agw_.Held() != 0 || !link_.down.Empty()) station_.OutputHeld(now);
}

tnc::Micros AgwStation::NextDeadline() const {
  tnc::Micros next = std::min(station_.NextDeadline(), agw_.NextDeadline());
  return std::min({next, link_.up.NextArrival(), link_.down.NextArrival()});
}

std::size_t AgwStation::TakeForAgw(std::uint8_t* out, std::size_t capacity) {
  return agw_.TakeLineOutput(out, capacity);
}

}  // namespace tncsim
