// What the TNC core and its radio side say to each other, as plain data.
//
// The core (the command interpreter, converse and transparent mode) never
// touches a frame or a socket. It leaves requests in a queue that the radio
// side takes from: connect to a call through a digipeater path, disconnect,
// send connected data, send an unproto (UI) frame, apply link parameters. The
// radio side hands it events: a connect completed or came in, the link ended
// or gave up, the called station was busy, data arrived, a frame was heard
// (for MONITOR).
//
// Radio sides: the simulator's radio and remote station, an AX.25 data link
// over KISS, and a modem program's own link over AGW.
//
// Calls travel as text ("W1AW-1", SSID 0 written without "-0"), as the TNC's
// commands and monitor lines show them; the radio side converts them to its
// link's addresses. The core checks calls with the AX.25 room's address
// reading (ax25::ParseAddress) before it asks for anything, so a radio side
// can take a request's calls as well formed: 1 to 6 capitals or digits,
// optionally "-" and an SSID 0..15.
//
// Flow control is by pulling: the radio side looks at the oldest request and
// pops it only when it can act on it (a data request waits in the queue while
// the link's window is full), so the core's queue fills and the core stops
// taking bytes from the host. Events the core has no room for yet are
// refused (FromRadio returns false) and offered again later.
//
// The core offers, besides its host side:
//   const RadioRequest* NextRequest() const;   // oldest request, or nullptr
//   void PopRequest();                          // the radio side acted on it
//   bool FromRadio(const RadioEvent& event, Micros now);
// and the radio side is stepped by the same loop, with the same time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ax25/link_params.h"
#include "common/text.h"

namespace tnc {

// "CALL-SSID": six characters, "-" and two digits.
using CallText = vexal::Text<9>;

// An AX.25 address field holds at most eight digipeaters.
inline constexpr std::size_t kMaxDigipeaters = 8;
// The largest information field the core sends or takes (PACLEN 0 = 256).
inline constexpr std::size_t kMaxInfoBytes = 256;

struct DigipeaterPath {
  std::array<CallText, kMaxDigipeaters> calls{};
  // For heard frames: the digipeater has repeated the frame (the "*" of the
  // monitor line goes after the last repeated one). Unused in requests.
  std::array<bool, kMaxDigipeaters> repeated{};
  std::uint8_t count = 0;
};

// Information bytes of a frame, 0..256 of them (data may hold any byte).
struct InfoField {
  std::array<std::uint8_t, kMaxInfoBytes> bytes{};
  std::uint16_t length = 0;

  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes.data()), length};
  }
};

// The call a TNC has until MYCALL is set.
inline constexpr std::string_view kNoCall = "NOCALL";

// The link's parameters as a TNC starts with them (its commands' defaults):
// AX.25 2.2 offered, CHECK 30 (300 s); the rest as the link's own defaults.
inline constexpr ax25::LinkParams kTncLinkDefaults{
    .modulo = ax25::Modulo::k128,
    .check = 300 * vexal::kMicrosPerSecond,
};

enum class RadioRequestKind : std::uint8_t {
  kSetParameters,  // call, parameters: MYCALL and the link's parameters; apply
  kConnect,        // call, path: open a connected link
  kDisconnect,     // end the link (or call off a connect in progress)
  kSendData,       // info: connected data, at most PACLEN bytes
  kSendUnproto,    // call, path, info: one UI frame to UNPROTO's call via its path
  kRefuseConnect,  // call: a second caller while connected; answer it busy (DM)
  kSendFrame,      // info: in KISS mode, a whole frame from the host for the channel
};

struct RadioRequest {
  RadioRequestKind kind = RadioRequestKind::kSetParameters;
  CallText call;
  DigipeaterPath path;
  InfoField info;
  // A radio side applies what it can: a KISS TNC takes TXDELAY, PERSIST and
  // SLOTTIME as its KISS parameters; an AGW modem program runs its own link
  // and may ignore the timers.
  ax25::LinkParams parameters = kTncLinkDefaults;
};

enum class RadioEventKind : std::uint8_t {
  kConnected,       // call: our connect was answered (UA)
  kIncoming,        // call, path: a station connected to MYCALL
  kDisconnected,    // call: the link ended (DISC, DM while connected, our disconnect done)
  kRetryExceeded,   // call: N2 tries without an answer; the link is down
  kBusy,            // call: the called station answered busy (DM to our SABM)
  kData,            // info: connected data, in order
  kHeard,           // heard: a frame on the channel, for MONITOR
  kFrame,           // info: a whole frame heard, for the host in KISS mode
  kLinkReset,       // call: the link started again after a protocol error; data may be lost
};

// A frame heard on the channel, as the monitor shows it:
// "FROM>TO,DIGI1*,DIGI2: text". control is the frame's kind as the radio side
// names it ("UI", "I", "SABM", ...); only UI and I frames carry info.
struct HeardFrame {
  CallText from;
  CallText to;
  DigipeaterPath path;
  vexal::Text<8> control{"UI"};
  InfoField info;
};

struct RadioEvent {
  RadioEventKind kind = RadioEventKind::kData;
  CallText call;
  DigipeaterPath path;
  InfoField info;
  HeardFrame heard;
};

}  // namespace tnc
