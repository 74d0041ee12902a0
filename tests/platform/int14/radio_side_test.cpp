// The TNC core's radio sides on KISS and AGW, driven by the bytes a KISS TNC
// or a modem program would send: what reaches the core, in which order, and
// what goes back to the modem.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ax25/agw.h"
#include "ax25/kiss.h"
#include "ax25/test_calls.h"
#include "platform/int14/agw_radio.h"
#include "platform/int14/axudp_radio.h"
#include "platform/int14/kiss_radio.h"

namespace int14 {
namespace {

using ax25::Call;

std::string KissOf(const ax25::Frame& f) {
  std::array<std::uint8_t, ax25::kMaxFrameBytes> bytes{};
  const std::size_t n = ax25::EncodeFrame(f, ax25::Modulo::k8, bytes.data());
  std::array<std::uint8_t, ax25::KissEncodedSize(ax25::kMaxFrameBytes)> out{};
  const std::size_t k =
      ax25::KissEncode(0, ax25::KissCommand::kData, bytes.data(), n, out.data(), out.size());
  return std::string(reinterpret_cast<const char*>(out.data()), k);
}

ax25::Frame From(const char* source, ax25::FrameType type, bool pf, const std::string& info = "",
                 std::uint8_t ns = 0) {
  ax25::Frame f;
  f.destination = Call("N0CALL");
  f.source = Call(source);
  f.type = type;
  f.command = true;
  f.pollFinal = pf;
  f.ns = ns;
  std::copy(info.begin(), info.end(), f.info.begin());
  f.infoLength = info.size();
  return f;
}

// Frames the radio side sent to the TNC, as "TYPE to DEST", and parameter
// commands as "PARAM n=value".
template <typename Radio>
std::vector<std::string> Sent(Radio& radio) {
  std::vector<std::string> out;
  std::array<std::uint8_t, 8192> bytes{};
  const std::size_t n = radio.TakeLineOutput(bytes.data(), bytes.size());
  ax25::KissDecoder d;
  for (std::size_t i = 0; i < n; ++i) {
    ax25::KissFrame k;
    if (!d.Feed(bytes[i], k)) continue;
    if (k.command != ax25::KissCommand::kData) {
      out.push_back("PARAM " + std::to_string(static_cast<int>(k.command)) + "=" +
                    std::to_string(k.data[0]));
      continue;
    }
    ax25::Frame f;
    EXPECT_TRUE(ax25::DecodeFrame(k.data, k.length, ax25::Modulo::k8, f));
    const char* names[] = {"I", "RR", "RNR", "REJ", "SABM", "SABME", "DISC", "DM", "UA", "FRMR", "UI", "SREJ", "XID"};
    out.push_back(std::string(names[static_cast<int>(f.type)]) + " to " +
                  std::string(ax25::FormatAddress(f.destination).View()));
  }
  return out;
}

template <typename Radio>
std::vector<std::string> Events(Radio& radio) {
  std::vector<std::string> out;
  while (const tnc::RadioEvent* e = radio.PeekEvent()) {
    switch (e->kind) {
      case tnc::RadioEventKind::kConnected: out.push_back("connected " + std::string(e->call.View())); break;
      case tnc::RadioEventKind::kIncoming: out.push_back("incoming " + std::string(e->call.View())); break;
      case tnc::RadioEventKind::kDisconnected: out.push_back("disconnected"); break;
      case tnc::RadioEventKind::kRetryExceeded: out.push_back("retry exceeded"); break;
      case tnc::RadioEventKind::kBusy: out.push_back("busy"); break;
      case tnc::RadioEventKind::kData: out.push_back("data " + std::string(e->info.View())); break;
      case tnc::RadioEventKind::kHeard:
        out.push_back("heard " + std::string(e->heard.from.View()) + ">" +
                      std::string(e->heard.to.View()) + " " + std::string(e->heard.control.View()));
        break;
      case tnc::RadioEventKind::kFrame: out.push_back("frame"); break;
      case tnc::RadioEventKind::kLinkReset: out.push_back("link reset"); break;
    }
    radio.PopEvent();
  }
  return out;
}

tnc::RadioRequest Parameters() {
  tnc::RadioRequest r;
  r.kind = tnc::RadioRequestKind::kSetParameters;
  r.call.Assign("N0CALL");
  return r;
}

TEST(KissRadio, IncomingLinkDataAndItsEndReachTheCoreInOrder) {
  KissRadio radio(0);
  ASSERT_TRUE(radio.Take(Parameters(), 0));
  // The keying parameters go to the TNC once: TXDELAY 30, PERSIST 63, SLOTTIME 10.
  EXPECT_EQ(Sent(radio), (std::vector<std::string>{"PARAM 1=30", "PARAM 2=63", "PARAM 3=10"}));
  ASSERT_TRUE(radio.Take(Parameters(), 0));
  EXPECT_TRUE(Sent(radio).empty());

  const std::string bytes = KissOf(From("W1AW", ax25::FrameType::kSabm, true));
  radio.FromLine(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
  EXPECT_EQ(Sent(radio), std::vector<std::string>{"UA to W1AW"});
  // Data and the end of the link in one read: the data comes first.
  const std::string more = KissOf(From("W1AW", ax25::FrameType::kI, false, "hi", 0)) +
                           KissOf(From("K1ABC", ax25::FrameType::kSabm, true)) +
                           KissOf(From("W1AW", ax25::FrameType::kDisc, true));
  radio.FromLine(reinterpret_cast<const std::uint8_t*>(more.data()), more.size(), 0);
  EXPECT_EQ(Sent(radio), (std::vector<std::string>{"DM to K1ABC", "UA to W1AW"}));
  EXPECT_EQ(Events(radio), (std::vector<std::string>{"incoming W1AW", "data hi", "disconnected",
                                                     "heard W1AW>N0CALL SABM", "heard W1AW>N0CALL I",
                                                     "heard K1ABC>N0CALL SABM",
                                                     "heard W1AW>N0CALL DISC"}));
}

TEST(KissRadio, DataWaitsWhileTheLinkQueueIsFull) {
  KissRadio radio(0);
  radio.Take(Parameters(), 0);
  const std::string bytes = KissOf(From("W1AW", ax25::FrameType::kSabm, true));
  radio.FromLine(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
  tnc::RadioRequest data;
  data.kind = tnc::RadioRequestKind::kSendData;
  data.info.length = 256;
  int taken = 0;
  while (radio.Take(data, 0) && taken < 1000) ++taken;
  // The window's frames (MAXFRAME of PACLEN bytes) went to the TNC; the
  // queue behind them holds the rest.
  const ax25::LinkParams p = tnc::kTncLinkDefaults;
  EXPECT_EQ(taken, static_cast<int>(ax25::DataLink::kSendQueueBytes / 256 + p.window * p.pacLen / 256));
}

std::string AgwOf(char kind, const char* from, const char* to, const std::string& data) {
  std::array<std::uint8_t, ax25::kAgwHeaderBytes + 256> out{};
  const std::size_t n = ax25::AgwEncode(0, kind, 0xF0, from, to,
                                        reinterpret_cast<const std::uint8_t*>(data.data()),
                                        data.size(), out.data(), out.size());
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

TEST(AgwRadio, LinkEventsFromTheModemProgramsTexts) {
  AgwRadio radio(0);
  radio.LineOpened();
  radio.Take(Parameters(), 0);
  std::string in = AgwOf('X', "N0CALL", "", "\x01") +
                   AgwOf('C', "W1AW", "N0CALL", "*** CONNECTED To Station W1AW\r") +
                   AgwOf('D', "W1AW", "N0CALL", "hello\r") +
                   AgwOf('C', "K1ABC", "N0CALL", "*** CONNECTED To Station K1ABC\r") +
                   AgwOf('d', "W1AW", "N0CALL", "*** DISCONNECTED RETRYOUT With W1AW\r");
  EXPECT_EQ(radio.FromLine(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), 0),
            in.size());
  EXPECT_EQ(Events(radio),
            (std::vector<std::string>{"incoming W1AW", "data hello\r", "retry exceeded"}));
  // Out: the registration, raw monitoring, the call changed to MYCALL, and
  // the second caller sent away.
  std::array<std::uint8_t, 4096> out{};
  const std::size_t n = radio.TakeLineOutput(out.data(), out.size());
  ax25::AgwReader reader;
  std::string kinds;
  std::size_t at = 0;
  while (at < n) {
    ax25::AgwFrame f;
    bool ready = false;
    at += reader.Feed(out.data() + at, n - at, f, ready);
    if (ready) kinds += std::string(1, f.header.kind) + ":" + std::string(f.header.callTo.View()) + " ";
  }
  EXPECT_EQ(kinds, "X: k: x: X: d:K1ABC ");
}

// On AXUDP nothing answers a frame that is not for MYCALL, and received I
// frames are acknowledged at once, where KISS waits RESPTIME (500 ms).
TEST(AxudpRadio, AnswersOnlyMycallAndAcknowledgesAtOnce) {
  AxudpRadio radio(0);
  ASSERT_TRUE(radio.Take(Parameters(), 0));
  Sent(radio);  // the KISS parameters, which the AXUDP line drops
  ax25::Frame other = From("W1AW", ax25::FrameType::kSabm, true);
  other.destination = Call("K1ABC");
  ax25::Frame viaUnrepeated = From("W1AW", ax25::FrameType::kSabm, true);
  viaUnrepeated.path.count = 1;
  viaUnrepeated.path.digis[0].address = Call("RELAY");
  const std::string strangers = KissOf(other) + KissOf(viaUnrepeated);
  radio.FromLine(reinterpret_cast<const std::uint8_t*>(strangers.data()), strangers.size(), 0);
  radio.Tick(ax25::kMicrosPerSecond);
  EXPECT_TRUE(Sent(radio).empty());

  const std::string connect = KissOf(From("W1AW", ax25::FrameType::kSabm, true));
  radio.FromLine(reinterpret_cast<const std::uint8_t*>(connect.data()), connect.size(), 0);
  EXPECT_EQ(Sent(radio), std::vector<std::string>{"UA to W1AW"});
  const std::string data = KissOf(From("W1AW", ax25::FrameType::kI, false, "hi", 0));
  const ax25::Micros now = 2 * ax25::kMicrosPerSecond;
  radio.FromLine(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), now);
  radio.Tick(now);
  EXPECT_EQ(Sent(radio), std::vector<std::string>{"RR to W1AW"});

  KissRadio kiss(0);
  ASSERT_TRUE(kiss.Take(Parameters(), 0));
  Sent(kiss);
  kiss.FromLine(reinterpret_cast<const std::uint8_t*>(connect.data()), connect.size(), 0);
  Sent(kiss);
  kiss.FromLine(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), now);
  kiss.Tick(now);
  EXPECT_TRUE(Sent(kiss).empty()) << "KISS waits RESPTIME";
}

}  // namespace
}  // namespace int14
