#include "tncsim/com_port_server.h"

#include "platform/int14/telnet_codes.h"

namespace tncsim {

namespace {

using namespace int14::telnet;

// The simulated TNC always has CD, DSR and CTS up.
constexpr std::uint8_t kModemLines = 0x80 | 0x20 | 0x10;
constexpr std::string_view kSignatureText = "tncsim";

// The server's answer to command.
void PutSub(std::uint8_t command, const std::uint8_t* value, std::size_t n, std::string& out) {
  AppendComPortSub(static_cast<std::uint8_t>(command + kServerOffset), value, n, out);
}

bool Supported(std::uint8_t option) {
  return option == kOptBinary || option == kOptSga || option == kOptComPort;
}

}  // namespace

void ComPortServer::Reset() { *this = ComPortServer(); }

void ComPortServer::Greeting(std::string& reply) {
  for (std::uint8_t o : {kOptBinary, kOptSga}) {
    AppendVerb(kWill, o, reply);
    willSent_[o] = true;
  }
  for (std::uint8_t o : {kOptBinary, kOptComPort}) {
    AppendVerb(kDo, o, reply);
    doSent_[o] = true;
  }
  PutSub(kNotifyModemState, &kModemLines, 1, reply);
}

void ComPortServer::Escape(const std::uint8_t* data, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) AppendByte(data[i], out);
}

// Agrees once to what it supports and refuses the rest once, so that two
// sides never answer each other in a loop.
void ComPortServer::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
  if (verb == kWill || verb == kDo) {
    const bool asksUsToDo = verb == kWill;
    std::array<bool, 256>& sent = asksUsToDo ? doSent_ : willSent_;
    // Com Port Control is the client's option: the server does it, never offers it.
    if (Supported(option) && !(verb == kDo && option == kOptComPort)) {
      if (!sent[option]) {
        AppendVerb(asksUsToDo ? kDo : kWill, option, reply);
        sent[option] = true;
      }
      if (option == kOptComPort) PutSub(kNotifyModemState, &kModemLines, 1, reply);
    } else if (!refused_[option]) {
      AppendVerb(asksUsToDo ? kDont : kWont, option, reply);
      refused_[option] = true;
    }
  }
  // WONT and DONT need no answer from a side that has not asked.
}

bool ComPortServer::Feed(std::uint8_t b, ComPortItem& item, std::string& reply) {
  const Decoded d = telnet_.Feed(b);
  switch (d.kind) {
    case Decoded::Kind::kData:
      item.kind = ComPortItem::Kind::kData;
      item.byte = d.byte;
      return true;
    case Decoded::Kind::kVerb:
      Negotiate(d.verb, d.byte, reply);
      return false;
    case Decoded::Kind::kSub:
      return Subnegotiation(item, reply);
    case Decoded::Kind::kNothing:
      return false;
  }
  return false;
}

std::string FramingLogText(const ComPortItem& item) {
  static constexpr const char* kParityNames[] = {"?", "none", "odd", "even", "mark", "space"};
  if (item.command == kSetParity) {
    return std::string("parity ") +
           (item.byte < std::size(kParityNames) ? kParityNames[item.byte] : std::to_string(item.byte));
  }
  return (item.command == kSetDataSize ? "datasize " : "stopsize ") + std::to_string(item.byte);
}

bool ComPortServer::Subnegotiation(ComPortItem& item, std::string& reply) {
  const std::span<const std::uint8_t> sub = telnet_.Sub();
  if (sub.size() < 2 || sub[0] != kOptComPort) return false;
  const std::uint8_t command = sub[1];
  const std::uint8_t* value = sub.data() + 2;
  const std::size_t n = sub.size() - 2;
  auto answer1 = [&](std::uint8_t v) { PutSub(command, &v, 1, reply); };
  switch (command) {
    case kSignature:
      PutSub(command, reinterpret_cast<const std::uint8_t*>(kSignatureText.data()),
             kSignatureText.size(), reply);
      return false;
    case kSetBaudRate: {
      if (n < 4) return false;
      const std::uint32_t asked = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                                  (std::uint32_t{value[2]} << 8) | value[3];
      const bool set = asked != 0;
      if (set) rate_ = asked;
      const std::array<std::uint8_t, 4> now{
          static_cast<std::uint8_t>(rate_ >> 24), static_cast<std::uint8_t>(rate_ >> 16),
          static_cast<std::uint8_t>(rate_ >> 8), static_cast<std::uint8_t>(rate_)};
      PutSub(command, now.data(), now.size(), reply);
      if (!set) return false;
      item.kind = ComPortItem::Kind::kRate;
      item.rate = rate_;
      return true;
    }
    case kSetDataSize:
    case kSetParity:
    case kSetStopSize: {
      if (n < 1) return false;
      std::uint8_t& field = command == kSetDataSize ? dataSize_
                            : command == kSetParity ? parity_
                                                    : stopSize_;
      answer1(value[0] != 0 ? value[0] : field);
      if (value[0] == 0) return false;  // a question: nothing changes
      field = value[0];
      item.kind = ComPortItem::Kind::kFraming;
      item.command = command;
      item.byte = field;
      return true;
    }
    case kSetControl: {
      if (n < 1) return false;
      switch (value[0]) {
        case kCtlRequestFlow:
          answer1(kCtlNoFlow);
          return false;
        case kCtlRequestBreak:
          answer1(break_ ? kCtlBreakOn : kCtlBreakOff);
          return false;
        case kCtlBreakOn:
        case kCtlBreakOff:
          break_ = value[0] == kCtlBreakOn;
          answer1(value[0]);
          item.kind = break_ ? ComPortItem::Kind::kBreakOn : ComPortItem::Kind::kBreakOff;
          return true;
        case kCtlRequestDtr:
          answer1(dtr_ ? kCtlDtrOn : kCtlDtrOff);
          return false;
        case kCtlDtrOn:
        case kCtlDtrOff:
          dtr_ = value[0] == kCtlDtrOn;
          answer1(value[0]);
          return false;
        case kCtlRequestRts:
          answer1(rts_ ? kCtlRtsOn : kCtlRtsOff);
          return false;
        case kCtlRtsOn:
        case kCtlRtsOff:
          rts_ = value[0] == kCtlRtsOn;
          answer1(value[0]);
          item.kind = rts_ ? ComPortItem::Kind::kRtsOn : ComPortItem::Kind::kRtsOff;
          return true;
        default:
          answer1(value[0]);  // flow control and the rest: acknowledged, nothing changes
          return false;
      }
    }
    case kSetModemStateMask:
      if (n >= 1) answer1(value[0]);
      PutSub(kNotifyModemState, &kModemLines, 1, reply);
      return false;
    case kFlowSuspend:
    case kFlowResume:
      return false;
    default:
      if (n >= 1) answer1(value[0]);  // line-state mask, purge: acknowledged
      return false;
  }
}

}  // namespace tncsim
