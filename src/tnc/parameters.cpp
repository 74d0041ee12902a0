#include "tnc/parameters.h"

#include <type_traits>

#include "common/core_time.h"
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
using L = ax25::LinkParams;

// The commands' units in the link's.
constexpr vexal::Micros kSecond = vexal::kMicrosPerSecond;   // FRACK
constexpr vexal::Micros kTick = vexal::kParameterTick;       // RESPTIME
constexpr vexal::Micros kCheckTick = 10 * kSecond;           // CHECK
constexpr vexal::Micros kKeyingTick = 10 * vexal::kMicrosPerMs;  // TXDELAY, SLOTTIME

template <typename Field>
using Value = std::remove_reference_t<Field>;

// A field of the TNC's own, in the command's units.
template <auto kField>
constexpr ParamAccess Own() {
  return {[](const P& p) { return static_cast<std::uint32_t>(p.*kField); },
          [](P& p, std::uint32_t v) { p.*kField = static_cast<Value<decltype(p.*kField)>>(v); }};
}

// A field of the link, shown in units of kUnit of its own.
template <auto kField, vexal::Micros kUnit = 1>
constexpr ParamAccess Link() {
  return {[](const P& p) { return static_cast<std::uint32_t>(p.link.*kField / kUnit); },
          [](P& p, std::uint32_t v) {
            p.link.*kField = static_cast<Value<decltype(p.link.*kField)>>(v * kUnit);
          }};
}

// AX25V22 ON offers AX.25 2.2: modulo 128.
constexpr ParamAccess kOffersV22{
    [](const P& p) -> std::uint32_t { return p.link.modulo == ax25::Modulo::k128 ? 1 : 0; },
    [](P& p, std::uint32_t on) {
      p.link.modulo = on != 0 ? ax25::Modulo::k128 : ax25::Modulo::k8;
    }};

// Ranges as a TNC-2 takes them; the link parameters go to the radio side.
// MAXFRAME goes past a TNC-2's 7 for modulo-128 links (a modulo-8 link keeps
// to 7); AX25V22 turns the offer of AX.25 2.2 on connects on or off, as
// AX25L2V2 chose between versions 1 and 2; HBAUD, the radio's bit rate, gives
// the link the airtime of its frames.
const std::array<ParamDescriptor, 21> kParameters{{
    {"AUtolf", K::kOnOff, Own<&P::autoLf>()},
    {"AX25V22", K::kOnOff, kOffersV22, 0, 0, true},
    {"CHeck", K::kNumber, Link<&L::check, kCheckTick>(), 0, 255, true},
    {"CMDtime", K::kNumber, Own<&P::cmdTimeSeconds>(), 0, 255},
    {"CPactime", K::kOnOff, Own<&P::cpActime>()},
    {"Echo", K::kOnOff, Own<&P::echo>()},
    {"FRack", K::kNumber, Link<&L::frack, kSecond>(), 1, 15, true},
    {"HBaud", K::kNumber, Link<&L::bitRate>(), 0, 115200, true},
    {"KISS", K::kOnOff, Own<&P::kiss>()},
    {"MAXframe", K::kNumber, Link<&L::window>(), 1, 127, true},
    {"MCon", K::kOnOff, Own<&P::mCon>()},
    {"Monitor", K::kOnOff, Own<&P::monitor>()},
    {"MYcall", K::kMyCall, {}, 0, 0, true},
    {"PACLen", K::kPacLen, Link<&L::pacLen>(), 0, 255, true},
    {"PACTime", K::kPacTime, Own<&P::pacTimeTicks>(), 0, 255},
    {"PErsist", K::kNumber, Link<&L::persist>(), 0, 255, true},
    {"RESptime", K::kNumber, Link<&L::respTime, kTick>(), 0, 255, true},
    {"RETry", K::kNumber, Link<&L::retries>(), 0, 15, true},
    {"SLottime", K::kNumber, Link<&L::slotTime, kKeyingTick>(), 0, 250, true},
    {"TXdelay", K::kNumber, Link<&L::txDelay, kKeyingTick>(), 0, 120, true},
    {"Unproto", K::kUnproto, {}, 0, 0, true},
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
    case K::kOnOff: return p.value.get(params) != 0 ? kOn : kOff;
    case K::kNumber: return Number(p.value.get(params));
    case K::kPacLen: {
      const std::uint32_t bytes = p.value.get(params);
      return Number(bytes == kFullPacket ? 0 : bytes);
    }
    case K::kPacTime: {
      ParamValue v{params.pacTimeEvery ? kEvery : kAfter};
      v.Append(' ');
      v.Append(Number(p.value.get(params)));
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
      p.value.set(params, text == kOn ? 1 : 0);
      return true;
    case K::kNumber: {
      std::uint32_t v = 0;
      if (!ParseNumber(text, p.minimum, p.maximum, v)) return false;
      p.value.set(params, v);
      return true;
    }
    case K::kPacLen: {
      std::uint32_t v = 0;
      if (!ParseNumber(text, p.minimum, p.maximum, v)) return false;
      p.value.set(params, v == 0 ? kFullPacket : v);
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
      p.value.set(params, ticks);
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

}  // namespace tnc
