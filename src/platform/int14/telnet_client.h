// The client side of Telnet (RFC 854 with BINARY, RFC 856, SGA, RFC 858,
// and ECHO) for a node's telnet port, as a pure core: the server's bytes
// in, the data for the terminal and the answers for the server out; the
// terminal's bytes in, the bytes for the server out.
//
// Options: BINARY both ways when the server agrees (asked for once the
// server shows that it speaks Telnet, with its first command, so a port
// that is raw TCP sees nothing but data); SGA both ways; the server's ECHO
// as it offers it; every other option refused. A request for a state the
// option is already in is not answered, so two ends never loop.
//
// Data: IAC doubled on sending and undoubled on receipt. While a direction
// is not BINARY it is an NVT's: the terminal's CR goes as CR NUL (a bare
// carriage return, as a telnet client's Return key sends it); the server's
// CR NUL arrives as CR, and its CR LF (the NVT's new line: return and line
// feed) as CR LF. So a stream is byte for byte what the other end meant,
// BINARY or not. In BINARY every byte passes as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/int14/telnet_decoder.h"

namespace int14::telnet {

class Client {
 public:
  // Answers wait here for TakeAnswers; more than fit are dropped (a server
  // cannot ask for more than a few options at once and still be served).
  static constexpr std::size_t kAnswerBytes = 256;

  // A new connection: every option off, nothing asked yet.
  void Reset();

  // The server's n bytes into out (never more than n): the data for the
  // terminal; returns their count.
  std::size_t FromServer(const std::uint8_t* data, std::size_t n, std::uint8_t* out);
  // The terminal's n bytes into out, which holds 2 * n; returns the count.
  std::size_t ToServer(const std::uint8_t* data, std::size_t n, std::uint8_t* out) const;

  // Negotiation bytes for the server, taken once.
  std::size_t TakeAnswers(std::uint8_t* out, std::size_t capacity);
  bool HasAnswers() const { return answerCount_ != 0; }

  bool BinaryIn() const { return him_[kBinary]; }   // the server sends in BINARY
  bool BinaryOut() const { return us_[kBinary]; }   // we send in BINARY
  bool ServerEchoes() const { return him_[kEcho]; }

 private:
  // The options this client knows, by index.
  enum Option : std::uint8_t { kBinary, kSga, kEcho, kOptions };
  static int IndexOf(std::uint8_t option);
  void Verb(std::uint8_t verb, std::uint8_t option);
  void Answer(std::uint8_t verb, std::uint8_t option);
  void AskForBinary();

  Decoder decoder_;
  std::array<bool, kOptions> us_{};   // enabled on our side (WILL agreed)
  std::array<bool, kOptions> him_{};  // enabled on the server's side (DO agreed)
  std::array<bool, kOptions> askedUs_{};   // our WILL sent, no answer yet
  std::array<bool, kOptions> askedHim_{};  // our DO sent, no answer yet
  bool spokeTelnet_ = false;
  bool afterCr_ = false;  // the last data byte was a CR of an NVT stream
  std::array<std::uint8_t, kAnswerBytes> answers_{};
  std::size_t answerCount_ = 0;
};

}  // namespace int14::telnet
