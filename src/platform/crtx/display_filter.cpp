#include "platform/crtx/display_filter.h"

#include <string_view>

namespace crtx {

namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kHt = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kCan = 0x18;  // CAN and SUB abandon a sequence
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
// ANSI.SYS key redefinition quotes what the key types: ESC [ 0;59;"dir";13p
constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kFirstC1 = 0x80;
constexpr std::uint8_t kFirstAfterC1 = 0xA0;
// 8-bit forms of the introducers and the string terminator.
constexpr std::uint8_t kC1Dcs = 0x90;
constexpr std::uint8_t kC1Sos = 0x98;
constexpr std::uint8_t kC1Csi = 0x9B;
constexpr std::uint8_t kC1St = 0x9C;
constexpr std::uint8_t kC1Osc = 0x9D;
constexpr std::uint8_t kC1Pm = 0x9E;
constexpr std::uint8_t kC1Apc = 0x9F;

constexpr std::array<std::uint8_t, 2> kSaveCursor{kEsc, '7'};
constexpr std::array<std::uint8_t, 2> kRestoreCursor{kEsc, '8'};
constexpr std::array<std::uint8_t, 5> kWrapOn{kEsc, '[', '?', '7', 'h'};
constexpr std::array<std::uint8_t, 5> kWrapOff{kEsc, '[', '?', '7', 'l'};
constexpr std::string_view kWrapMode = "7";

bool IsIntermediate(std::uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsParameter(std::uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsFinal(std::uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
bool IsNumberList(std::string_view s) {
  for (char c : s) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}
bool IsStringIntroducer(std::uint8_t c) {  // after ESC: OSC, DCS, SOS, PM, APC
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}
bool IsC1StringIntroducer(std::uint8_t c) {
  return c == kC1Osc || c == kC1Dcs || c == kC1Sos || c == kC1Pm || c == kC1Apc;
}

}  // namespace

DisplayFilter::Output DisplayFilter::Emit(std::span<const std::uint8_t> bytes, bool text) {
  return {bytes, text};
}

void DisplayFilter::Reset() {
  state_ = State::kGround;
  heldCount_ = 0;
}

void DisplayFilter::StartString() {
  state_ = State::kString;
  stringLength_ = 0;
}

void DisplayFilter::StartCsi() {
  held_[0] = kEsc;
  held_[1] = '[';
  heldCount_ = 2;
  state_ = State::kCsi;
}

DisplayFilter::Output DisplayFilter::Feed(std::uint8_t c) {
  if (state_ == State::kGround) return Ground(c);
  const bool c1 = eightBitControls_ && c >= kFirstC1 && c < kFirstAfterC1;
  if (state_ == State::kString || state_ == State::kStringEscape) {
    // Nothing inside a string is acted on; only its end is looked for.
    const bool afterEsc = state_ == State::kStringEscape;
    state_ = State::kString;
    if (c == kEsc) {
      state_ = State::kStringEscape;
    } else if (c == kBel || c == kCan || c == kSub || (c1 && c == kC1St)) {
      Reset();
    } else if (afterEsc) {
      // ESC "\" is the terminator; ESC and anything else ends the string too
      // and starts a sequence of its own.
      Reset();
      if (c != '\\') {
        state_ = State::kEscape;
        return Feed(c);
      }
    } else if (++stringLength_ > kMaxString) {
      // A string without an end hides no more: it ends here, and this byte
      // is the first one shown again.
      Reset();
      return Feed(c);
    }
    return Nothing();
  }
  // A control inside a sequence: ESC starts over, CAN and SUB abandon it,
  // the others act as they would outside it (a terminal does the same).
  if (c < kFirstPrintable) {
    if (c == kEsc) {
      heldCount_ = 0;
      state_ = State::kEscape;
      return Nothing();
    }
    if (c == kCan || c == kSub) {
      Reset();
      return Nothing();
    }
    return Control(c);
  }
  if (c1) {
    Reset();
    return Ground(c);
  }
  switch (state_) {
    case State::kEscape:
      return Escape(c);
    case State::kEscapeSkip:
      if (!IsIntermediate(c)) Reset();
      return Nothing();
    case State::kCsi:
      return CsiByte(c);
    case State::kCsiSkip:
      if (c == kQuote) state_ = State::kCsiQuote;
      if (IsFinal(c)) Reset();
      return Nothing();
    case State::kCsiQuote:
      if (c == kQuote) state_ = State::kCsiSkip;
      return Nothing();
    default:
      Reset();
      return Nothing();
  }
}

DisplayFilter::Output DisplayFilter::Ground(std::uint8_t c) {
  if (c >= kFirstPrintable && c != kDel && (c < kFirstC1 || c >= kFirstAfterC1 || !eightBitControls_)) {
    single_[0] = c;
    return Emit(single_, true);
  }
  if (c < kFirstPrintable) return Control(c);
  if (c == kDel) return Nothing();
  // An 8-bit C1 control.
  if (c == kC1Csi) {
    StartCsi();  // held in its 7-bit form, which every terminal knows
  } else if (IsC1StringIntroducer(c)) {
    StartString();
  }
  return Nothing();
}

DisplayFilter::Output DisplayFilter::Control(std::uint8_t c) {
  switch (c) {
    case kBel:
    case kBs:
    case kHt:
    case kLf:
    case kCr:
      single_[0] = c;
      return Emit(single_, false);
    case kEsc:
      state_ = State::kEscape;
      return Nothing();
    default:
      // SO and SI, ENQ, VT, FF and the rest drive no terminal as glyphs.
      if (controlGlyphs_) {
        single_[0] = c;
        return Emit(single_, true);
      }
      return Nothing();
  }
}

DisplayFilter::Output DisplayFilter::Escape(std::uint8_t c) {
  if (c == '[') {
    StartCsi();
    return Nothing();
  }
  if (IsStringIntroducer(c)) {
    StartString();
    return Nothing();
  }
  if (IsIntermediate(c)) {  // character-set designations and the like
    state_ = State::kEscapeSkip;
    return Nothing();
  }
  Reset();
  if (c == '7') return Emit(kSaveCursor, false);
  if (c == '8') return Emit(kRestoreCursor, false);
  // A byte above ASCII after a lone ESC is a character again.
  if (c >= kFirstC1) return Ground(c);
  return Nothing();  // ESC c (reset), the 7-bit C1 forms, keypad modes, ...
}

DisplayFilter::Output DisplayFilter::CsiByte(std::uint8_t c) {
  if (IsFinal(c)) return CsiFinal(c);
  if (IsParameter(c) && heldCount_ < kMaxHeld - 1) {
    held_[heldCount_++] = c;
    return Nothing();
  }
  // Intermediates, too many parameters, bytes outside ASCII: not a sequence
  // that an ANSI console knew.
  heldCount_ = 0;
  state_ = c == kQuote ? State::kCsiQuote : State::kCsiSkip;
  return Nothing();
}

DisplayFilter::Output DisplayFilter::CsiFinal(std::uint8_t final) {
  const std::string_view params(reinterpret_cast<const char*>(held_.data()) + 2, heldCount_ - 2);
  const std::size_t count = heldCount_;
  Reset();
  const bool privateMode = !params.empty() && (params[0] == '?' || params[0] == '=');
  const std::string_view mode = privateMode ? params.substr(1) : params;
  if (final == 'h' || final == 'l') {
    // Wrap mode is the only mode passed; the DOS form ESC [=7h is sent as
    // the form today's terminals know.
    if (mode != kWrapMode) return Nothing();
    return Emit(final == 'h' ? std::span<const std::uint8_t>(kWrapOn)
                             : std::span<const std::uint8_t>(kWrapOff), false);
  }
  if (privateMode || !IsNumberList(params)) return Nothing();
  bool pass = false;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      pass = IsDigits(params);
      break;
    case 'H':
    case 'f':
    case 'm':
      pass = true;
      break;
    case 'J':
    case 'K':
      // 3 would erase the user's own scroll-back.
      pass = params.empty() || params == "0" || params == "1" || params == "2";
      break;
    case 's':
    case 'u':
      pass = params.empty();
      break;
    default:
      break;  // reports, device attributes, window operations, key setting ...
  }
  if (!pass) return Nothing();
  held_[count] = final;
  return Emit(std::span<const std::uint8_t>(held_.data(), count + 1), false);
}

}  // namespace crtx
