// The INT 14h service across a Unix stream socket, as keldra serves it to
// the program it starts (INT14=unix:PATH).
//
// Every request is 4 bytes: AH, AL, DL, DH. The service never looks at DH,
// so a call always carries DH = 0 and other DH values name the requests
// that are not serial calls. Answers come in the order of the requests.
//
//   DH = 0     one INT 14h call with AH, AL, DL      answer: AL, AH (2 bytes)
//   DH = 'W'   wait for received data on any port    answer: 1, 0 once data waits;
//              2, 0 once a line is lost or back (its state answer changed);
//              a wait still open when the next request arrives is answered 0, 0 first
//   DH = 'K'   read function key AL (1..56)          answer: its 16-byte block
//   DH = 'S'   the state of port AL's line           answer: kStateAnswerSize bytes: 1 while
//              the line is up, else 0; how often it was lost (4 bytes, low byte first);
//              then its line-table entry and why it was last lost, each ended by a 0
//              (cut to fit), the rest 0. A port the driver does not serve is up.
//   DH = 'B'   the received bytes of port DL, at most AH * 256 + AL (cut to kBurstMax)
//              answer: their count (2 bytes, low byte first), then the bytes, oldest
//              first; the same bytes that status and receive calls would give
//
// Any other DH, or a key number outside 1..56, ends the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace int14 {

inline constexpr std::string_view kUnixPrefix = "unix:";
inline constexpr std::size_t kRequestSize = 4;
inline constexpr std::size_t kAnswerSize = 2;
inline constexpr std::size_t kKeyAnswerSize = 16;
inline constexpr std::uint8_t kRequestCall = 0;
inline constexpr std::uint8_t kRequestWait = 'W';
inline constexpr std::uint8_t kRequestKey = 'K';
inline constexpr std::uint8_t kRequestState = 'S';
inline constexpr std::size_t kStateAnswerSize = 160;
inline constexpr std::uint8_t kRequestBurst = 'B';
inline constexpr std::size_t kBurstMax = 4096;
inline constexpr std::size_t kBurstHeaderSize = 2;
inline constexpr std::uint8_t kWaitDataReady = 1;
inline constexpr std::uint8_t kWaitLineChanged = 2;
inline constexpr int kFunctionKeyCount = 56;

}  // namespace int14
