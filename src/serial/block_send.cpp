#include "serial/block_send.h"

namespace serial {

namespace {
constexpr int kFallbackRoomWaitMs = 100;
constexpr std::uint64_t kMsPerSecond = 1000;
}  // namespace

SendEnd SendBlock(SerialPort& serial, std::uint8_t port, const std::uint8_t* data, std::size_t n,
                  const SendWaits& waits, std::size_t* sent) {
  std::size_t done = 0;
  SendEnd end = SendEnd::kSent;
  std::uint64_t heldSince = 0;
  bool holding = false;        // the line took nothing at the last look
  std::uint32_t saidSeconds = 0;  // the hold last said, 0: none
  while (done < n) {
    const long w = serial.SerialWriteBlock(port, data + done, n - done);
    if (w < 0) {
      end = SendEnd::kLineAway;
      break;
    }
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      holding = false;
      if (saidSeconds != 0 && waits.holding) waits.holding(0);
      saidSeconds = 0;
      continue;
    }
    const std::uint64_t now = waits.nowMs ? waits.nowMs() : 0;
    if (!holding) {
      holding = true;
      heldSince = now;
    }
    const std::uint64_t held = now - heldSince;
    if (held > kHoldLimitMs) {
      end = SendEnd::kHeld;
      break;
    }
    if (held >= kHoldNoticeMs && waits.holding) {
      const auto seconds = static_cast<std::uint32_t>(held / kMsPerSecond);
      if (seconds != saidSeconds) {
        saidSeconds = seconds;
        waits.holding(seconds);
      }
    }
    if (waits.cancel && waits.cancel()) {
      end = SendEnd::kCancelled;
      break;
    }
    if (waits.waitRoom) {
      waits.waitRoom(port);
    } else {
      serial.SerialWaitRoom(port, -1, kFallbackRoomWaitMs);
    }
  }
  if (saidSeconds != 0 && waits.holding) waits.holding(0);
  if (sent != nullptr) *sent = done;
  return end;
}

}  // namespace serial
