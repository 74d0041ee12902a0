// Any bytes from the link into the station's YAPP, receiving or sending, with
// any of its misbehaviour switches: it never crashes, never writes outside
// its directory, and every transfer ends once time passes.
//
// Input: byte 0 picks the switches, byte 1 the direction and the YAPP-C
// ones; then 0xFE and a byte let time pass (that many seconds); other bytes
// come from the link.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tnc/event_log.h"
#include "tncsim/station_yapp.h"

namespace {

const std::string& Directory() {
  static const std::string path = [] {
    static char pattern[] = "/tmp/fuzz_tncsim_yapp_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    // Files the station received go with the directory when the run ends.
    std::atexit([] { std::filesystem::remove_all(pattern); });
    std::string dir = pattern;
    std::ofstream(dir + "/send.bin", std::ios::binary) << std::string(700, 'x');
    return dir;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tncsim::YappMisbehaviour bad;
  const std::uint8_t s = data[0];
  bad.answerNr = s & 1;
  bad.silent = s & 2;
  bad.stray = s & 4;
  if (s & 8) bad.cancelAt = (s >> 4) & 3;
  if (s & 16) bad.txText = "text";
  if (s & 32) bad.stallAt = (s >> 6) & 1;
  if (s & 64) bad.dropAt = 1;
  const std::uint8_t c = data[1];
  bad.yappc = c & 2;
  bad.answerRe = c & 4;
  if (c & 8) bad.badSumAt = (c >> 6) & 3;
  if (c & 16) bad.breakAt = (c & 32) ? 300 : 0;
  tnc::EventLog log;
  tncsim::StationOut out;
  tncsim::StationYapp station(Directory(), bad, log, out);
  tnc::Micros now = 0;
  if (data[1] & 1) {
    std::string why;
    if (!station.StartSend("send.bin", now, why)) std::abort();
  } else {
    station.StartReceive(now);
  }
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      now += data[++i] * tnc::kMicrosPerSecond;
    } else {
      station.FromLink(data[i], now);
    }
    station.Step(now);
    out.Clear();
    station.TakeDropRequest();
  }
  for (int k = 0; k < 2000 && station.Active(); ++k) {
    const tnc::Micros next = station.NextDeadline();
    now = next == tnc::kNever ? now + tnc::kMicrosPerSecond : std::max(now, next);
    station.Step(now);
    out.Clear();
  }
  if (station.Active()) std::abort();  // a transfer that time cannot end
  return 0;
}
