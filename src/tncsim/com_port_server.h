// ComPortServer: the server side of Telnet Com Port Control (RFC 2217) as a
// byte codec. Client bytes are decoded into data and line actions (RTS,
// break, rate); the answers the protocol wants are collected for the caller
// to send; data for the client has its IAC bytes doubled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/int14/telnet_decoder.h"

namespace tncsim {

struct ComPortItem {
  enum class Kind : std::uint8_t { kData, kRtsOn, kRtsOff, kBreakOn, kBreakOff, kRate, kFraming };
  Kind kind = Kind::kData;
  std::uint8_t byte = 0;
  // kFraming: the command (SET-DATASIZE, SET-PARITY, SET-STOPSIZE), its value in byte.
  std::uint8_t command = 0;
  std::uint32_t rate = 0;
};

// A kFraming item as the event log shows it: "datasize 7", "parity even".
std::string FramingLogText(const ComPortItem& item);

class ComPortServer {
 public:
  // What the server says first: its options and the modem lines.
  void Greeting(std::string& reply);
  // One client byte. True when it gave an item (left in item); protocol
  // answers are appended to reply.
  bool Feed(std::uint8_t b, ComPortItem& item, std::string& reply);
  // Data for the client, IAC doubled, appended to out.
  static void Escape(const std::uint8_t* data, std::size_t n, std::string& out);
  void Reset();

 private:
  bool Subnegotiation(ComPortItem& item, std::string& reply);
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);

  int14::telnet::Decoder telnet_;
  std::array<bool, 256> willSent_{};
  std::array<bool, 256> doSent_{};
  std::array<bool, 256> refused_{};
  std::uint32_t rate_ = 9600;
  std::uint8_t dataSize_ = 8, parity_ = 1, stopSize_ = 1;
  bool rts_ = true, dtr_ = true, break_ = false;
};

}  // namespace tncsim
