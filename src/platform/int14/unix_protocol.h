// The INT 14h service across a Unix stream socket, as keldra serves it to
// the program it starts (INT14=unix:PATH).
//
// Every request is 4 bytes: AH, AL, DL, DH. The service never looks at DH,
// so a call always carries DH = 0 and other DH values name the two requests
// that are not serial calls. Answers come in the order of the requests.
//
//   DH = 0     one INT 14h call with AH, AL, DL      answer: AL, AH (2 bytes)
//   DH = 'W'   wait for received data on any port    answer: 1, 0 once data waits;
//              a wait still open when the next request arrives is answered 0, 0 first
//   DH = 'K'   read function key AL (1..56)          answer: its 16-byte block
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
inline constexpr std::uint8_t kWaitDataReady = 1;
inline constexpr int kFunctionKeyCount = 56;

}  // namespace int14
