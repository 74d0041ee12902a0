// The data-link core driven by any sequence of frames from the peer (and
// from a stranger), requests and time steps: no crash, its queues stay
// bounded, and every pass leaves a finite deadline or none.
#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "ax25/data_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ax25::Address local;
  ax25::Address remote;
  ax25::Address stranger;
  ax25::ParseAddress("N0CALL", local);
  ax25::ParseAddress("W1AW-1", remote);
  ax25::ParseAddress("K1ABC", stranger);
  static ax25::DataLink link(local);  // large: one instance, reset per input
  link = ax25::DataLink(local);
  ax25::LinkParams p;
  p.retries = 3;
  if (size > 0) {
    p.modulo = (data[0] & 1) ? ax25::Modulo::k128 : ax25::Modulo::k8;
    p.window = static_cast<std::uint8_t>(data[0] >> 1);
    p.pacLen = (data[0] & 0x0F) * 17;
    p.bitRate = (data[0] & 0x10) ? 1200 : 0;
  }
  link.SetParams(p);
  ax25::Micros now = 0;
  std::size_t i = 1;
  while (i + 2 <= size) {
    const std::uint8_t op = data[i++];
    const std::uint8_t arg = data[i++];
    switch (op & 7) {
      case 0:
        link.Connect(remote, ax25::Path{}, now);
        break;
      case 1:
        link.Disconnect(now);
        break;
      case 2: {
        const std::uint8_t bytes[300] = {};
        link.Send(bytes, static_cast<std::size_t>(arg) + (op >> 3), now);
        break;
      }
      case 3:
        now += static_cast<ax25::Micros>(arg) * 100 * ax25::kMicrosPerMs;
        break;
      default: {
        ax25::Frame f;
        f.destination = local;
        f.source = (op & 0x80) ? stranger : remote;
        f.type = static_cast<ax25::FrameType>((op >> 3) % 13);
        f.command = arg & 1;
        f.pollFinal = arg & 2;
        f.ns = static_cast<std::uint8_t>((arg >> 2) & 0x7F);
        f.nr = static_cast<std::uint8_t>(arg >> 1);
        f.infoLength = ax25::CarriesInfo(f.type) ? arg : 0;
        if (f.type == ax25::FrameType::kXid) {
          // The rest of the input, up to a frame's worth, as the peer's XID.
          f.infoLength = std::min<std::size_t>({size - i, ax25::kMaxInfo, arg});
          std::copy_n(data + i, f.infoLength, f.info.data());
        }
        link.Receive(f, now);
        break;
      }
    }
    link.Tick(now);
    ax25::Frame out;
    std::size_t frames = 0;
    link.ChannelHeard(arg, now);
    while (link.NextFrame(out)) {
      if (++frames > 300 || out.infoLength > ax25::kMaxInfo) __builtin_trap();
    }
    ax25::LinkEvent e;
    while (link.NextEvent(e)) {
    }
    std::uint8_t sink[512];
    link.ReadReceived(sink, arg & 1 ? sizeof sink : 0);
    // Whatever the peer's XID said, the window stays within the modulus.
    if (link.Window() == 0 || link.Window() > 127) __builtin_trap();
    const ax25::Micros next = link.NextDeadline();
    if (next != ax25::kNever && next > now + 10 * ax25::DataLink::kMaxT1 + link.Params().check) {
      __builtin_trap();
    }
  }
  return 0;
}
