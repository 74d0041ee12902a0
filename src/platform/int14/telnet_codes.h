// The byte codes of Telnet (RFC 854/855) and its Com Port Control option
// (RFC 2217), and how commands are written with them; shared by the client
// endpoint and the simulator's server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace int14::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptEcho = 1;
inline constexpr std::uint8_t kOptSga = 3;
inline constexpr std::uint8_t kOptComPort = 44;

// Com Port Control commands (client to server; answers add 100).
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowSuspend = 8;
inline constexpr std::uint8_t kFlowResume = 9;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr std::uint8_t kCtlRequestFlow = 0;
inline constexpr std::uint8_t kCtlNoFlow = 1;
inline constexpr std::uint8_t kCtlRequestBreak = 4;
inline constexpr std::uint8_t kCtlBreakOn = 5;
inline constexpr std::uint8_t kCtlBreakOff = 6;
inline constexpr std::uint8_t kCtlRequestDtr = 7;
inline constexpr std::uint8_t kCtlDtrOn = 8;
inline constexpr std::uint8_t kCtlDtrOff = 9;
inline constexpr std::uint8_t kCtlRequestRts = 10;
inline constexpr std::uint8_t kCtlRtsOn = 11;
inline constexpr std::uint8_t kCtlRtsOff = 12;

// b as it goes on the wire: IAC doubled.
inline void AppendByte(std::uint8_t b, std::string& out) {
  out += static_cast<char>(b);
  if (b == kIac) out += static_cast<char>(b);
}

// IAC verb option.
inline void AppendVerb(std::uint8_t verb, std::uint8_t option, std::string& out) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

// A Com Port Control subnegotiation: IAC SB 44 command value IAC SE.
inline void AppendComPortSub(std::uint8_t command, const std::uint8_t* value, std::size_t n,
                             std::string& out) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSb);
  out += static_cast<char>(kOptComPort);
  out += static_cast<char>(command);
  for (std::size_t i = 0; i < n; ++i) AppendByte(value[i], out);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
}

}  // namespace int14::telnet
