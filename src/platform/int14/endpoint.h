// One line of the machine's line table, as the resident service drives it.
//
// An endpoint is where the bytes of one port go on the host: a serial device,
// a TCP stream, a Telnet Com Port Control session or a simulated TNC. The
// service owns it, opens it on the port's first probe and reopens it when the
// line goes away. Every endpoint is non-blocking: Read and Offer never wait;
// WaitRoom is the wait of a writer whose line had no room, and Write, for
// the few bytes that must all go (a key, a control message), loops on the
// two. Nothing written to a line that is up is ever dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/int14/line_framing.h"

namespace int14 {

inline constexpr std::uint32_t kDefaultRate = kDefaultLineRate;

class Endpoint {
 public:
  virtual ~Endpoint() = default;

  // Opens the line (again after Close). False when it cannot be opened now;
  // the service tries again later.
  virtual bool Open() = 0;
  virtual void Close() = 0;

  // The descriptor that becomes readable when received bytes wait (for
  // poll), or -1 while closed.
  virtual int Fd() const = 0;

  // Up to capacity received bytes into data. Returns the count (0: nothing
  // waits now), or a negative value when the line is gone (EOF, reset, device
  // removed); the service then closes it.
  virtual long Read(std::uint8_t* data, std::size_t capacity) = 0;

  // Sends all n bytes, waiting while the line takes nothing. False when the
  // line is gone or took nothing for kWriteHoldLimitMs (fd_io.h).
  virtual bool Write(const std::uint8_t* data, std::size_t n) = 0;

  // Up to n bytes, as many as the line has room for now: the count (0: none
  // now), or negative when the line is gone. A line that says how much it
  // holds takes only a little more than it can carry soon (fd_io.h), so a
  // cancel written next is not stuck behind kilobytes.
  virtual long Offer(const std::uint8_t* data, std::size_t n) {
    return Write(data, n) ? static_cast<long>(n) : -1;
  }
  // After an Offer that took less than it was given: returns once the line
  // may have room again, extraFd (-1: none) is readable, or timeoutMs pass.
  virtual void WaitRoom(int extraFd, int timeoutMs) {
    (void)extraFd;
    (void)timeoutMs;
  }
  // Whether Offer keeps only a little ahead of the line (on by default where
  // the line can tell). The built-in TNC turns it off on its modem's line,
  // whose KISS frames are paced on the air instead.
  virtual void SetPaced(bool on) { (void)on; }

  // The bytes written so far are a whole message: a TNC of our own that
  // waits for more before it sends (PACTIME) may send them now. A no-op on
  // every line that is only a wire (a device, TCP, RFC 2217, Telnet): the
  // TNC at its far end waits as it always does.
  virtual void EndOfMessage() {}

  // RTS active (true) or inactive; a no-op where the line has no RTS.
  virtual void SetRts(bool active) = 0;

  // A break condition on the data line; a no-op where the line has none.
  virtual void SendBreak() = 0;

  // Line rate in bit/s; false when the line cannot take it (or has no rate).
  virtual bool SetRate(std::uint32_t bitsPerSecond) = 0;

  // Why the line went away, where the endpoint knows better than the read's
  // error (a child program's own message); empty otherwise.
  virtual std::string_view LostReason() const { return {}; }

  // Why the last Open failed, in a few words ("missing: no such device",
  // "connection refused"), or empty when it did not or the line cannot say.
  virtual std::string_view OpenError() const { return {}; }
};

// The endpoint for one line-table entry, not yet opened, or nullptr when the
// text is not a known form; reason then says what is wrong with it. Forms
// (SUFFIX: "@RATE[,FRAMING]" and "+rtscts" or "+xonxoff", line_framing.h):
//   /dev/PATH[SUFFIX]
//   tcp:HOST:PORT
//   rfc2217:HOST:PORT[SUFFIX]
//   sim  or  sim:OPTIONS
//   kiss:/dev/PATH[SUFFIX][#N]   the built-in TNC on a KISS TNC's serial line
//   kiss+tcp:HOST:PORT[#N]       ... on a modem program's KISS TCP port
//   agw:HOST:PORT[#N]            ... on a modem program's AGW port
//   axudp:HOST:PORT[,LOCALPORT]  ... with our link over UDP to a node's AXUDP
//                                port (LOCALPORT, where the node sends to:
//                                PORT when absent)
//   telnet:HOST:PORT             a node's telnet port (TCP with Telnet)
// "#N" picks the radio port of a modem with several: the KISS port nibble,
// or the AGW port, counted from 0 as both protocols count; 0 when absent.
std::unique_ptr<Endpoint> MakeEndpoint(std::string_view spec, std::string& reason);
std::unique_ptr<Endpoint> MakeEndpoint(std::string_view spec);

// Makers of the single forms; each returns nullptr for text it cannot use.
// options / hostPort is the text after the form's prefix.
std::unique_ptr<Endpoint> MakeDeviceEndpoint(std::string_view path, const LineSettings& line);
std::unique_ptr<Endpoint> MakeTcpEndpoint(std::string_view hostPort);
std::unique_ptr<Endpoint> MakeRfc2217Endpoint(std::string_view hostPort, const LineSettings& line);
std::unique_ptr<Endpoint> MakeSimEndpoint(std::string_view options);
// The built-in TNC in front of the modem's line (nullptr for none).
std::unique_ptr<Endpoint> MakeKissEndpoint(std::unique_ptr<Endpoint> line, std::uint8_t radioPort);
std::unique_ptr<Endpoint> MakeAgwEndpoint(std::unique_ptr<Endpoint> line, std::uint8_t radioPort);
std::unique_ptr<Endpoint> MakeAxudpEndpoint(std::unique_ptr<Endpoint> line);
// The UDP socket of an AXUDP link (axudp_line.h), and Telnet on a TCP line.
std::unique_ptr<Endpoint> MakeAxudpLine(std::string_view host, std::uint16_t port,
                                        std::uint16_t localPort);
std::unique_ptr<Endpoint> MakeTelnetEndpoint(std::unique_ptr<Endpoint> tcp);

// Why the endpoint's line went away, in words: its own reason where it has
// one, else the meaning of the error (errno) of the read or send that failed.
std::string_view LossReason(const Endpoint& endpoint, int error);

// Splits "HOST:PORT" (the port after the last colon; "[v6addr]:PORT" too).
// False when either part is missing or the port is not 1..65535.
struct HostPort {
  std::string_view host;
  std::uint16_t port = 0;
};
bool SplitHostPort(std::string_view text, HostPort& out);

}  // namespace int14
