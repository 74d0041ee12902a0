// Any byte stream from an AGW peer: frames come out with their announced
// length within bounds, and a huge length stops the reader for good; the
// same stream through the AGW client leaves it with bounded queues.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/agw.h"
#include "ax25/agw_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ax25::AgwReader reader;
  std::size_t at = 0;
  while (at < size) {
    ax25::AgwFrame f;
    bool ready = false;
    const std::size_t k = reader.Feed(data + at, size - at, f, ready);
    if (ready && f.header.dataLength > ax25::kAgwMaxData) __builtin_trap();
    if (k == 0) {
      if (!reader.Failed()) __builtin_trap();  // stuck without a reason
      break;
    }
    at += k;
  }

  ax25::Address local;
  ax25::Address remote;
  ax25::ParseAddress("N0CALL", local);
  ax25::ParseAddress("W1AW-1", remote);
  static ax25::AgwClient client(local);  // large: one instance, reset per input
  client = ax25::AgwClient(local);
  client.Start();
  client.Connect(remote, ax25::Path{});
  const std::uint8_t text[] = "data for the peer\r";
  ax25::Micros now = 0;
  std::array<std::uint8_t, 4096> out;
  at = 0;
  int stalls = 0;
  while (at < size && !client.Failed() && stalls < 4) {
    const std::size_t k = client.FromLine(data + at, size - at, now);
    stalls = k == 0 ? stalls + 1 : 0;
    at += k;
    client.Send(text, sizeof text - 1);
    now += 100 * ax25::kMicrosPerMs;
    client.Tick(now);
    client.TakeLineOutput(out.data(), out.size());
    ax25::AgwEvent e;
    while (client.NextEvent(e)) {
    }
    ax25::Frame f;
    while (client.NextHeard(f)) {
    }
    client.ReadReceived(out.data(), out.size());
  }
  return 0;
}
