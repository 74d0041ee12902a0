#include "tncsim/kiss_device_station.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/int14/fd_io.h"

namespace tncsim {

namespace {
// Bytes of each frame the station sends: a YAPP data packet with its header.
constexpr std::size_t kStationPacLen = 256;
constexpr std::size_t kBlock = 4096;
}  // namespace

KissDeviceStation::KissDeviceStation(const StationOptions& options, const ax25::Address& call,
                                     tnc::EventLog& log)
    : log_(log), station_(options, link_, log), kiss_(call) {
  link_.SetTiming(LinkTiming{0, 0});
  ax25::LinkParams p;
  p.respTime = 0;
  p.bitRate = 0;  // no airtime: T2 and T1 of a channel with none
  p.window = 7;
  p.pacLen = kStationPacLen;
  kiss_.Link().SetParams(p);
}

void KissDeviceStation::FromDevice(const std::uint8_t* data, std::size_t n, tnc::Micros now) {
  kiss_.FromLine(data, n, now);
  LinkToStation(now);
}

void KissDeviceStation::LinkToStation(tnc::Micros now) {
  ax25::DataLink& dl = kiss_.Link();
  ax25::LinkEvent e;
  while (dl.NextEvent(e)) {
    const std::string peer(ax25::FormatAddress(e.peer).View());
    if (e.kind == ax25::LinkEventKind::kIncomingConnect ||
        e.kind == ax25::LinkEventKind::kConnected) {
      log_.Write("kiss-connected", peer);
      const auto call = ax25::FormatAddress(dl.Local());
      link_.up.Send(FrameKind::kConnect, call.Data(), call.Length(), now);
    } else if (e.kind != ax25::LinkEventKind::kBusy) {
      log_.Write("kiss-disconnected", peer);
      link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
    }
  }
  std::array<std::uint8_t, kMaxFrameBytes> data;
  while (link_.up.DataRoom()) {
    const std::size_t n = dl.ReadReceived(data.data(), data.size());
    if (n == 0) break;
    link_.up.Send(FrameKind::kData, data.data(), n, now);
  }
  while (const Frame* f = link_.up.Arrived(now)) {
    if (!station_.FromLink(*f, now)) break;
    link_.up.PopFront();
  }
  ax25::Frame heard;
  while (kiss_.NextHeard(heard)) {
  }  // the station keeps no monitor
}

bool KissDeviceStation::StationToLink(tnc::Micros now) {
  bool moved = false;
  ax25::DataLink& dl = kiss_.Link();
  while (const Frame* f = link_.down.Arrived(now)) {
    if (f->kind == FrameKind::kData) {
      if (dl.SendRoom() < f->length) break;
      dl.Send(f->data.data(), f->length, now);
      moved = true;
    } else if (f->kind == FrameKind::kDisconnect) {
      dl.Disconnect(now);
    }
    link_.down.PopFront();
  }
  return moved;
}

void KissDeviceStation::Step(tnc::Micros now) {
  LinkToStation(now);
  // The station makes a packet or two ahead of what the link took: it goes
  // on while the link takes them, so that a transfer fills the link's
  // window, not a packet or two for each wake-up.
  do {
    station_.Step(now, kStationPacLen);
  } while (StationToLink(now));
  kiss_.Tick(now);
  if (kiss_.Link().Outstanding() != 0 || !link_.down.Empty()) station_.OutputHeld(now);
}

tnc::Micros KissDeviceStation::NextDeadline() const {
  const tnc::Micros next = std::min(station_.NextDeadline(), kiss_.NextDeadline());
  return std::min({next, link_.up.NextArrival(), link_.down.NextArrival()});
}

int RunKissStation(const std::string& device, const StationOptions& options, tnc::EventLog& log) {
  ax25::Address call;
  if (!ax25::ParseAddress(options.call, call)) {
    std::fprintf(stderr, "tncsim: not a station call: %s\n", options.call.c_str());
    return 2;
  }
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(("tncsim: " + device).c_str());
    return 1;
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  KissDeviceStation station(options, call, log);
  log.Write("kiss-open", device);
  std::array<std::uint8_t, kBlock> in;
  std::array<std::uint8_t, kBlock> out;
  std::size_t outCount = 0;
  std::size_t outAt = 0;
  for (;;) {
    const tnc::Micros now = int14::MonotonicNowMicros();
    station.Step(now);
    while (true) {
      if (outAt == outCount) {
        outAt = 0;
        outCount = station.TakeForDevice(out.data(), out.size());
        if (outCount == 0) break;
      }
      const long w = int14::WriteOnce(fd, out.data() + outAt, outCount - outAt, false);
      if (w < 0) return 0;
      if (w == 0) break;
      outAt += static_cast<std::size_t>(w);
    }
    const tnc::Micros next = station.NextDeadline();
    int timeout = -1;
    if (next != tnc::kNever) {
      const tnc::Micros wait = next > now ? next - now : 0;
      timeout = static_cast<int>(
          std::min<tnc::Micros>((wait + tnc::kMicrosPerMs - 1) / tnc::kMicrosPerMs, 60000));
    }
    pollfd p{fd, POLLIN, 0};
    if (outAt != outCount || station.HasOutput()) p.events |= POLLOUT;
    if (poll(&p, 1, timeout) < 0 && errno != EINTR) return 1;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const long r = int14::ReadFd(fd, in.data(), in.size());
      if (r < 0) {
        log.Write("kiss-closed", device);
        return 0;
      }
      station.FromDevice(in.data(), static_cast<std::size_t>(r), int14::MonotonicNowMicros());
    }
  }
}

}  // namespace tncsim
