#include "platform/crtx/key_decoder.h"

#include "platform/crtx/console.h"

namespace crtx {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr int kUnknown = -1;
constexpr int kNoParameter = -1;

bool IsParameterByte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediateByte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The "ESC [ n ~" keys. VT220 numbers F11..F20 as 23..34 with gaps; the Linux
// console sends those for SHIFT+F1..SHIFT+F10, and so they are read here (xterm
// sends the same 23 and 24 for F11 and F12).
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kKeyHomeClr;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyNone;  // End
    case 5: return kKeyRollUp;
    case 6: return kKeyRollDown;
    case 11: case 12: case 13: case 14: case 15: return kKeyF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kKeyF1 + 5 + (n - 17);
    case 23: case 24: case 25: case 26: return kKeyShiftF1 + (n - 23);
    case 28: case 29: return kKeyShiftF1 + 4 + (n - 28);
    case 31: case 32: case 33: case 34: return kKeyShiftF1 + 6 + (n - 31);
    default: return kUnknown;
  }
}

// The keys named by a final letter alone: CSI A, SS3 P, ...
int LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHomeClr;
    case 'F': return kKeyNone;  // End
    case 'P': case 'Q': case 'R': case 'S': return kKeyF1 + (final - 'P');
    default: return kUnknown;
  }
}

// xterm's modifier parameter is 1 + a bit mask whose bit 0 is Shift. Only
// Shift has a counterpart on the PC-98 keys, and only for F1..F10 and
// HOME/CLR; other modifiers give the plain key.
int WithModifier(int key, int modifier) {
  bool shift = modifier >= 2 && ((modifier - 1) & 1) != 0;
  if (!shift) return key;
  if (key >= kKeyF1 && key < kKeyF1 + 10) return key + (kKeyShiftF1 - kKeyF1);
  if (key == kKeyHomeClr) return kKeyShiftHomeClr;
  return key;
}

// Reads up to two decimal parameters separated by ';'. False for anything
// else (private markers, a third parameter, intermediate bytes).
bool ReadParameters(const std::uint8_t* p, std::size_t n, int& first, int& second) {
  first = kNoParameter;
  second = kNoParameter;
  int* current = &first;
  int count = 1;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b == ';') {
      if (++count > 2) return false;
      current = &second;
    } else if (b >= '0' && b <= '9') {
      int value = *current == kNoParameter ? 0 : *current;
      if (value > 999) return false;
      *current = value * 10 + (b - '0');
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int KeyNumberOfSequence(const std::uint8_t* body, std::size_t n) {
  if (n < 2) return kUnknown;
  if (body[0] == '[' && body[1] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (n == 3 && body[2] >= 'A' && body[2] <= 'E') return kKeyF1 + (body[2] - 'A');
    return kUnknown;
  }
  if (body[0] != '[' && body[0] != 'O') return kUnknown;
  std::uint8_t final = body[n - 1];
  int first = kNoParameter;
  int second = kNoParameter;
  if (!ReadParameters(body + 1, n - 2, first, second)) return kUnknown;

  if (body[0] == 'O') {
    // SS3 carries at most a modifier: ESC O 2 P from older terminals.
    int modifier = second != kNoParameter ? second : first;
    int key = LetterKey(final);
    return key == kUnknown ? kUnknown : WithModifier(key, modifier);
  }
  if (final == '~') {
    int key = TildeKey(first);
    return key == kUnknown ? kUnknown : WithModifier(key, second);
  }
  if (first != kNoParameter && first != 1) return kUnknown;
  int key = LetterKey(final);
  return key == kUnknown ? kUnknown : WithModifier(key, second);
}

DecodeResult KeyDecoder::Feed(std::uint8_t byte, std::uint64_t nowMs) {
  DecodeResult result;
  if (length_ == 0) {
    Begin(byte, nowMs, result);
    return result;
  }

  switch (form_) {
    case Form::kEsc:
      if (byte == '[' || byte == 'O') {
        form_ = byte == '[' ? Form::kCsi : Form::kSs3;
        Append(byte, nowMs);
        return result;
      }
      break;
    case Form::kCsi:
      if (length_ == 2 && byte == '[') {
        form_ = Form::kLinuxFunction;
        Append(byte, nowMs);
        return result;
      }
      [[fallthrough]];
    case Form::kSs3:
      if (IsParameterByte(byte) || IsIntermediateByte(byte)) {
        if (length_ < bytes_.size()) {
          Append(byte, nowMs);
          return result;
        }
        break;  // too long to be a key: broken
      }
      if (IsFinalByte(byte)) {
        Complete(byte, result);
        return result;
      }
      break;
    case Form::kLinuxFunction:
      if (IsFinalByte(byte)) {
        Complete(byte, result);
        return result;
      }
      break;
  }

  // The byte does not continue the sequence: what was kept goes out as it
  // came, and the byte starts afresh (it may be a new ESC).
  FlushTo(result);
  Begin(byte, nowMs, result);
  return result;
}

DecodeResult KeyDecoder::Expire(std::uint64_t nowMs) {
  DecodeResult result;
  if (length_ > 0 && MsUntilExpiry(nowMs) == 0) FlushTo(result);
  return result;
}

std::uint64_t KeyDecoder::MsUntilExpiry(std::uint64_t nowMs) const {
  if (length_ == 0) return 0;
  std::uint64_t due = lastByteMs_ + kLoneEscMs;
  return nowMs >= due ? 0 : due - nowMs;
}

void KeyDecoder::Begin(std::uint8_t byte, std::uint64_t nowMs, DecodeResult& result) {
  if (byte != kEsc) {
    result.bytes[result.byteCount++] = byte;
    return;
  }
  length_ = 0;
  form_ = Form::kEsc;
  Append(byte, nowMs);
}

void KeyDecoder::Append(std::uint8_t byte, std::uint64_t nowMs) {
  bytes_[length_++] = byte;
  lastByteMs_ = nowMs;
}

void KeyDecoder::FlushTo(DecodeResult& result) {
  for (std::size_t i = 0; i < length_; ++i) result.bytes[result.byteCount++] = bytes_[i];
  length_ = 0;
}

void KeyDecoder::Complete(std::uint8_t final, DecodeResult& result) {
  std::array<std::uint8_t, DecodeResult::kMaxSequence> body{};
  std::size_t n = 0;
  for (std::size_t i = 1; i < length_; ++i) body[n++] = bytes_[i];
  body[n++] = final;
  int key = KeyNumberOfSequence(body.data(), n);
  if (key == kUnknown) {
    FlushTo(result);
    result.bytes[result.byteCount++] = final;
    return;
  }
  length_ = 0;
  result.hasKey = true;
  result.key = key;
}

}  // namespace crtx
