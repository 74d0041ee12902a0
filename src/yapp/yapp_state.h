// The events the packet reader hands to the state machine, and the states of
// a transfer with the names the transfer window shows for them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace yapp {

// What one ReadPacket found (the values are the protocol module's own order).
enum class YappEvent : std::uint8_t {
  None = 0,      // unrecognised type or second byte, or a read stopped by ESC
  RR = 1,        // 06 01
  RF = 2,        // 06 02
  SI = 3,        // 05 01
  HD = 4,        // 01 with a body
  DT = 5,        // 02 with a body
  EF = 6,        // 03 01
  ET = 7,        // 04 01
  NR = 8,        // 15 with a body
  CN = 9,        // 18 with a body
  CA = 10,       // 06 05
  EnqTwo = 11,   // 05 02
  TX = 12,       // 10 with a body
  EnqOther = 13, // 05 and any other second byte
  Timeout = 14,  // a byte did not come in time
  AF = 15,       // 06 03
  AT = 16,       // 06 04
  // Only while the checksum extension is on:
  RT = 17,       // 06 06: send with checksums
  RE = 18,       // 15 with an "R" 00 body: send from an offset on
  BadSum = 19,   // a data packet whose checksum byte is wrong
};

enum class YappState : std::uint8_t {
  SendInit = 0,
  SendInitRetry = 1,
  SendHeader = 2,
  SendData = 3,
  SendEof = 4,
  SendEOT = 5,
  RcvWait = 6,
  RcvHeader = 7,
  RcvData = 8,
  SndABORT = 9,
  WaitAbtAck = 10,
  RcdABORT = 11,
  Start = 12,
};

// Longest gap between two received bytes: short while the first SI is
// unanswered (so that it can be repeated), long everywhere else.
inline constexpr std::uint8_t kInitGapSeconds = 20;
inline constexpr std::uint8_t kGapSeconds = 120;
inline constexpr std::uint8_t ByteGapSeconds(YappState state) {
  return state == YappState::SendInit || state == YappState::SendInitRetry ? kInitGapSeconds
                                                                          : kGapSeconds;
}

inline constexpr std::size_t kStateCount = 13;
inline constexpr std::size_t kStateNameLength = 10;

// Each name fills the state field exactly, so it overwrites the one before.
inline constexpr std::array<std::string_view, kStateCount> kStateNames = {
    "SendInit  ", "SendInit  ", "SendHeader", "SendData  ", "SendEof   ",
    "SendEOT   ", "RcvWait   ", "RcvHeader ", "RcvData   ", "SndABORT  ",
    "WaitAbtAck", "RcdABORT  ", "Start     ",
};

// The state row once the transfer has ended: done (the file moved whole) or
// ended (cancelled, failed, timed out).
inline constexpr std::string_view kStateDone = "Done      ";
inline constexpr std::string_view kStateEnded = "Ended     ";

inline constexpr std::string_view StateName(YappState state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

}  // namespace yapp
