#include "tnc/parameters.h"

#include "common/text.h"
#include "tnc/calls.h"
#include "tnc/words.h"

namespace tnc {

namespace {

constexpr std::string_view kOn = "ON";
constexpr std::string_view kOff = "OFF";
constexpr std::string_view kEvery = "EVERY";
constexpr std::string_view kAfter = "AFTER";
constexpr std::uint32_t kFullPacket = 256;
constexpr std::size_t kMaxDigits = 6;

using P = TncParams;
using K = ParamKind;

// Ranges as a TNC-2 takes them; the link parameters go to the radio side.
// MAXFRAME goes past a TNC-2's 7 for modulo-128 links (a modulo-8 link keeps
// to 7); AX25V22 turns the offer of AX.25 2.2 on connects on or off, as
// AX25L2V2 chose between versions 1 and 2; HBAUD, the radio's bit rate, gives
// the link the airtime of its frames.
const std::array<ParamDescriptor, 21> kParameters{{
    {"AUtolf", K::kOnOff, &P::autoLf},
    {"AX25V22", K::kOnOff, &P::ax25V22, nullptr, 0, 0, true},
    {"CHeck", K::kNumber, nullptr, &P::checkTicks, 0, 255, true},
    {"CMDtime", K::kNumber, nullptr, &P::cmdTimeSeconds, 0, 255},
    {"CPactime", K::kOnOff, &P::cpActime},
    {"Echo", K::kOnOff, &P::echo},
    {"FRack", K::kNumber, nullptr, &P::frackSeconds, 1, 15, true},
    {"HBaud", K::kNumber, nullptr, &P::hBaud, 0, 115200, true},
    {"KISS", K::kOnOff, &P::kiss},
    {"MAXframe", K::kNumber, nullptr, &P::maxFrame, 1, 127, true},
    {"MCon", K::kOnOff, &P::mCon},
    {"Monitor", K::kOnOff, &P::monitor},
    {"MYcall", K::kMyCall, nullptr, nullptr, 0, 0, true},
    {"PACLen", K::kPacLen, nullptr, &P::pacLen, 0, 255, true},
    {"PACTime", K::kPacTime, nullptr, &P::pacTimeTicks, 0, 255},
    {"PErsist", K::kNumber, nullptr, &P::persist, 0, 255, true},
    {"RESptime", K::kNumber, nullptr, &P::respTimeTicks, 0, 255, true},
    {"RETry", K::kNumber, nullptr, &P::retry, 0, 15, true},
    {"SLottime", K::kNumber, nullptr, &P::slotTimeTicks, 0, 250, true},
    {"TXdelay", K::kNumber, nullptr, &P::txDelayTicks, 0, 120, true},
    {"Unproto", K::kUnproto, nullptr, nullptr, 0, 0, true},
}};

bool ParseNumber(std::string_view word, std::uint32_t minimum, std::uint32_t maximum,
                 std::uint32_t& out) {
  if (word.empty() || word.size() > kMaxDigits) return false;
  std::uint32_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v < minimum || v > maximum) return false;
  out = v;
  return true;
}

ParamValue Number(std::uint32_t v) { return ParamValue::FromNumber(v); }

}  // namespace

bool NameMatches(std::string_view name, std::string_view word) {
  std::size_t minimum = 0;
  while (minimum < name.size() && vexal::UpperAscii(name[minimum]) == name[minimum]) ++minimum;
  if (word.size() < minimum || word.size() > name.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != vexal::UpperAscii(name[i])) return false;
  }
  return true;
}

const std::array<ParamDescriptor, 21>& Parameters() { return kParameters; }

const ParamDescriptor* FindParameter(std::string_view word) {
  for (const ParamDescriptor& p : kParameters) {
    if (NameMatches(p.name, word)) return &p;
  }
  return nullptr;
}

ParamName CanonicalName(const ParamDescriptor& p) {
  ParamName name{p.name};
  return name.Upper();
}

ParamValue ValueText(const ParamDescriptor& p, const TncParams& params) {
  switch (p.kind) {
    case K::kOnOff: return params.*p.flag ? kOn : kOff;
    case K::kNumber: return Number(params.*p.number);
    case K::kPacLen: return Number(params.pacLen == kFullPacket ? 0 : params.pacLen);
    case K::kPacTime: {
      ParamValue v{params.pacTimeEvery ? kEvery : kAfter};
      v.Append(' ');
      v.Append(Number(params.pacTimeTicks));
      return v;
    }
    case K::kMyCall: return params.myCall.View();
    case K::kUnproto: return CallAndPathText(params.unprotoTo, params.unprotoPath);
  }
  return {};
}

bool SetValue(const ParamDescriptor& p, std::string_view text, TncParams& params) {
  text = Trim(text);
  switch (p.kind) {
    case K::kOnOff:
      if (text != kOn && text != kOff) return false;
      params.*p.flag = text == kOn;
      return true;
    case K::kNumber:
      return ParseNumber(text, p.minimum, p.maximum, params.*p.number);
    case K::kPacLen: {
      std::uint32_t v = 0;
      if (!ParseNumber(text, p.minimum, p.maximum, v)) return false;
      params.pacLen = v == 0 ? kFullPacket : v;
      return true;
    }
    case K::kPacTime: {
      bool every = params.pacTimeEvery;
      if (text.starts_with(kEvery) || text.starts_with(kAfter)) {
        every = text.starts_with(kEvery);
        text = Trim(text.substr(kEvery.size()));
      }
      std::uint32_t ticks = 0;
      if (!ParseNumber(text, p.minimum, p.maximum, ticks)) return false;
      params.pacTimeEvery = every;
      params.pacTimeTicks = ticks;
      return true;
    }
    case K::kMyCall:
      if (!ValidCall(text)) return false;
      params.myCall.Assign(text);
      return true;
    case K::kUnproto:
      return ParseCallAndPath(text, params.unprotoTo, params.unprotoPath);
  }
  return false;
}

LinkParameters LinkParametersOf(const TncParams& params) {
  LinkParameters link;
  link.myCall = params.myCall;
  link.maxFrame = static_cast<std::uint8_t>(params.maxFrame);
  link.frackSeconds = static_cast<std::uint8_t>(params.frackSeconds);
  link.retry = static_cast<std::uint8_t>(params.retry);
  link.respTimeTicks = static_cast<std::uint8_t>(params.respTimeTicks);
  link.checkTicks = static_cast<std::uint8_t>(params.checkTicks);
  link.pacLen = static_cast<std::uint16_t>(params.pacLen);
  link.txDelayTicks = static_cast<std::uint8_t>(params.txDelayTicks);
  link.persist = static_cast<std::uint8_t>(params.persist);
  link.slotTimeTicks = static_cast<std::uint8_t>(params.slotTimeTicks);
  link.hBaud = params.hBaud;
  link.ax25V22 = params.ax25V22;
  link.unprotoTo = params.unprotoTo;
  link.unprotoPath = params.unprotoPath;
  return link;
}

}  // namespace tnc
