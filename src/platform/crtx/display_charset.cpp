#include "platform/crtx/display_charset.h"

#include <algorithm>
#include <cstring>

namespace crtx {

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);
constexpr char kUtf8[] = "UTF-8";
constexpr char kAscii[] = "ANSI_X3.4-1968";  // the C locale: taken as a UTF-8 console
constexpr char kCp437[] = "CP437";
constexpr char kCp932[] = "CP932";
constexpr char kLatin1[] = "ISO-8859-1";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::uint8_t kUnknownOnLine = '?';
constexpr std::uint8_t kFirstHigh = 0x80;

// The glyphs the DOS console drew for the C0 codes (code page 437), 00 as
// a blank; the display filter never hands over the codes it acts on (BEL,
// BS, HT, LF, CR, ESC), so their entries are never used.
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kDelete = 0x7F;

// How auto weighs a run: every byte above ASCII that is not part of valid
// UTF-8 counts for CP437; a valid sequence of three or four bytes counts
// twice for UTF-8, one of two bytes once, unless it is a CP437 line (─ C4,
// ═ CD) before a corner, edge or shade (B0..BF), the pairs of box art that
// read as well one way as the other: those weigh nothing.
constexpr std::uint8_t kCp437SingleLine = 0xC4;
constexpr std::uint8_t kCp437DoubleLine = 0xCD;
constexpr std::uint8_t kFirstLineDrawingTrail = 0xB0;
constexpr int kLongSequenceWeight = 2;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr int kJudgedPieces = 32;
// UTF-8 needs this much weight, and more than twice the CP437 evidence, to
// take over from CP437.
constexpr int kUtf8Needs = 2;

struct CharsetName {
  std::string_view name;
  Charset charset;
};
constexpr CharsetName kNames[] = {
    {"auto", Charset::kAuto},     {"cp437", Charset::kCp437}, {"cp932", Charset::kCp932},
    {"latin1", Charset::kLatin1}, {"utf8", Charset::kUtf8},   {"raw", Charset::kRaw},
};

// Bytes of the UTF-8 character that lead begins, 0 when it begins none.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range excludes overlong forms, surrogates and code
// points above U+10FFFF.
bool ValidSecond(std::uint8_t lead, std::uint8_t c) {
  switch (lead) {
    case 0xE0: return c >= 0xA0 && c <= 0xBF;
    case 0xED: return c >= 0x80 && c <= 0x9F;
    case 0xF0: return c >= 0x90 && c <= 0xBF;
    case 0xF4: return c >= 0x80 && c <= 0x8F;
    default: return c >= 0x80 && c <= 0xBF;
  }
}

bool IsContinuation(std::uint8_t c) { return c >= 0x80 && c <= 0xBF; }

bool IsC1(const std::uint8_t* utf8, std::size_t n) {
  return n == 2 && utf8[0] == 0xC2 && utf8[1] < 0xA0;
}

bool IsCp932Lead(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsCp932Trail(std::uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// One conversion of a whole character; the count written, 0 when it failed.
std::size_t Convert(iconv_t cd, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::size_t capacity) {
  if (cd == kNoConversion) return 0;
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* from = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
  char* to = reinterpret_cast<char*>(out);
  std::size_t fromLeft = n;
  std::size_t toLeft = capacity;
  if (::iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1) || fromLeft != 0) {
    return 0;
  }
  // The end of the shift state, for sets that have one.
  ::iconv(cd, nullptr, nullptr, &to, &toLeft);
  return capacity - toLeft;
}

void Close(iconv_t& cd) {
  if (cd != kNoConversion) ::iconv_close(cd);
  cd = kNoConversion;
}

}  // namespace

bool CharsetFromName(std::string_view name, Charset& out) {
  for (const CharsetName& entry : kNames) {
    if (entry.name == name) {
      out = entry.charset;
      return true;
    }
  }
  return false;
}

DisplayCharset::~DisplayCharset() {
  Close(toConsole_);
  Close(fromCp932_);
  Close(toLine_);
}

bool DisplayCharset::Open(Charset charset, const char* consoleCodeset) {
  Close(toConsole_);
  Close(fromCp932_);
  Close(toLine_);
  pending_.count = typed_.count = 0;
  charset_ = Charset::kRaw;
  judgedCp437_ = false;
  utf8Console_ = consoleCodeset == nullptr || std::strcmp(consoleCodeset, kUtf8) == 0 ||
                 std::strcmp(consoleCodeset, kAscii) == 0;
  if (!utf8Console_) {
    toConsole_ = ::iconv_open(consoleCodeset, kUtf8);
    if (toConsole_ == kNoConversion) utf8Console_ = true;
  }
  replacement_.length = static_cast<std::uint8_t>(
      ShowUtf8(reinterpret_cast<const std::uint8_t*>(kReplacement.data()), kReplacement.size(),
               replacement_.bytes.data()));
  if (replacement_.length == 0) {
    replacement_.bytes[0] = kUnknownOnLine;
    replacement_.length = 1;
  }

  for (std::size_t i = 0; i < low_.size(); ++i) {
    Glyph& glyph = low_[i];
    glyph.length = static_cast<std::uint8_t>(
        ShowUtf8(reinterpret_cast<const std::uint8_t*>(kControlGlyphs[i].data()), kControlGlyphs[i].size(),
                 glyph.bytes.data()));
  }

  bool ok = true;
  const char* linePage = nullptr;
  switch (charset) {
    case Charset::kAuto:
    case Charset::kCp437:
      ok = BuildTable(kCp437);
      linePage = kCp437;
      break;
    case Charset::kLatin1:
      ok = BuildTable(kLatin1);
      linePage = kLatin1;
      break;
    case Charset::kCp932:
      fromCp932_ = ::iconv_open(kUtf8, kCp932);
      ok = fromCp932_ != kNoConversion;
      linePage = kCp932;
      break;
    case Charset::kUtf8:
    case Charset::kRaw:
      break;
  }
  if (linePage != nullptr) {
    toLine_ = ::iconv_open(linePage, kUtf8);
    ok = ok && toLine_ != kNoConversion;
  }
  if (!ok) return false;
  charset_ = charset;
  return true;
}

bool DisplayCharset::BuildTable(const char* from) {
  iconv_t cd = ::iconv_open(kUtf8, from);
  if (cd == kNoConversion) return false;
  for (std::size_t i = 0; i < high_.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(kFirstHigh + i);
    std::array<std::uint8_t, 8> utf8{};
    const std::size_t n = Convert(cd, &byte, 1, utf8.data(), utf8.size());
    Glyph& glyph = high_[i];
    glyph = n == 0 ? replacement_ : Glyph{};
    if (n > 0) glyph.length = static_cast<std::uint8_t>(ShowUtf8(utf8.data(), n, glyph.bytes.data()));
  }
  ::iconv_close(cd);
  return true;
}

std::size_t DisplayCharset::ShowUtf8(const std::uint8_t* utf8, std::size_t n, std::uint8_t* out) {
  if (IsC1(utf8, n)) return 0;
  if (utf8Console_) {
    std::copy_n(utf8, n, out);
    return n;
  }
  const std::size_t written = Convert(toConsole_, utf8, n, out, sizeof(Glyph::bytes));
  if (written > 0) return written;
  out[0] = kUnknownOnLine;  // the console's set has no such character
  return 1;
}

void DisplayCharset::Judge(const std::uint8_t* bytes, std::size_t n) {
  if (charset_ != Charset::kAuto) return;
  std::size_t i = 0;
  // The rest of a character begun in an earlier run is no evidence.
  for (std::size_t left = pending_.count > 0 ? pending_.need - pending_.count : 0;
       left > 0 && i < n && IsContinuation(bytes[i]); --left) {
    ++i;
  }
  int utf8 = 0;
  int cp437 = 0;
  // The first pieces of evidence of a run judge it; a long line of text
  // above ASCII is not weighed to its end.
  int pieces = 0;
  while (i < n && pieces < kJudgedPieces) {
    // ASCII, the bulk of most text, is passed over a word at a time.
    std::uint64_t word = 0;
    while (i + sizeof word <= n && (std::memcpy(&word, bytes + i, sizeof word), (word & kHighBits) == 0)) {
      i += sizeof word;
    }
    if (i == n) break;
    const std::uint8_t c = bytes[i];
    if (c < kFirstHigh) {
      ++i;
      continue;
    }
    ++pieces;
    const std::size_t length = Utf8Length(c);
    std::size_t got = 1;
    if (length > 0) {
      while (got < length && i + got < n &&
             (got == 1 ? ValidSecond(c, bytes[i + 1]) : IsContinuation(bytes[i + got]))) {
        ++got;
      }
    }
    if (length > 0 && got == length) {
      if (length > 2) {
        utf8 += kLongSequenceWeight;
      } else if ((c != kCp437SingleLine && c != kCp437DoubleLine) || bytes[i + 1] < kFirstLineDrawingTrail) {
        ++utf8;
      }
      i += got;
    } else if (length > 0 && i + got == n) {
      break;  // cut by the run's end: judged with the next run
    } else {
      ++cp437;
      ++i;
    }
  }
  if (cp437 > 0 && cp437 >= utf8) {
    judgedCp437_ = true;
  } else if (utf8 >= kUtf8Needs && utf8 > 2 * cp437) {
    judgedCp437_ = false;
  }
}

std::size_t DisplayCharset::Put(const Glyph& glyph, std::uint8_t* out) {
  std::copy_n(glyph.bytes.data(), glyph.length, out);
  return glyph.length;
}

std::size_t DisplayCharset::Single(std::uint8_t c, std::uint8_t* out) const {
  if (c < kFirstPrintable && DosControlGlyphs()) return Put(low_[c], out);
  if (c < kFirstHigh) {
    out[0] = c;
    return 1;
  }
  // Only auto, cp437 and latin1 come here with a high byte; utf8 has no
  // single high byte.
  const Glyph& glyph = charset_ == Charset::kUtf8 ? replacement_ : high_[c - kFirstHigh];
  return Put(glyph, out);
}

std::size_t DisplayCharset::Feed(std::uint8_t c, std::uint8_t* out) {
  switch (charset_) {
    case Charset::kRaw:
      out[0] = c;
      return 1;
    case Charset::kCp437:
    case Charset::kLatin1:
      return Single(c, out);
    case Charset::kAuto:
      // A character begun before the judgment changed is finished first.
      if (judgedCp437_ && pending_.count == 0) return Single(c, out);
      return DecodeUtf8(c, out);
    case Charset::kUtf8:
      return DecodeUtf8(c, out);
    case Charset::kCp932:
      return DecodeCp932(c, out);
  }
  return 0;
}

std::size_t DisplayCharset::FeedText(const std::uint8_t*& in, const std::uint8_t* end,
                                     std::uint8_t* out, std::size_t room) {
  if (room < kMaxOut) return 0;
  std::uint8_t* o = out;
  std::uint8_t* const limit = out + (room - kMaxOut);
  const std::uint8_t* p = in;
  const bool single = charset_ == Charset::kCp437 || charset_ == Charset::kLatin1 ||
                      (charset_ == Charset::kAuto && judgedCp437_);
  const bool utf8 = (charset_ == Charset::kUtf8 || charset_ == Charset::kAuto) && !single && utf8Console_;
  while (p < end && o <= limit) {
    const std::uint8_t c = *p;
    if (c < kFirstPrintable || c == kDelete) break;
    if (pending_.count == 0) {
      if (c < kFirstHigh) {
        *o++ = c;
        ++p;
        continue;
      }
      if (single) {
        // Every glyph fits its 8 bytes; all of them are copied, the length counts.
        const Glyph& glyph = high_[c - kFirstHigh];
        std::memcpy(o, glyph.bytes.data(), glyph.bytes.size());
        o += glyph.length;
        ++p;
        continue;
      }
      // A whole valid UTF-8 character within the run goes through as it is.
      const std::size_t length = Utf8Length(c);
      if (utf8 && length > 0 && static_cast<std::size_t>(end - p) >= length && ValidSecond(c, p[1]) &&
          (length < 3 || IsContinuation(p[2])) && (length < 4 || IsContinuation(p[3])) &&
          !IsC1(p, length)) {
        // out keeps kMaxOut of room: four bytes are copied, the length counts.
        if (end - p >= 4) {
          std::memcpy(o, p, 4);
        } else {
          std::memcpy(o, p, length);
        }
        o += length;
        p += length;
        continue;
      }
    }
    o += Feed(c, o);
    ++p;
  }
  in = p;
  return static_cast<std::size_t>(o - out);
}

std::size_t DisplayCharset::Reject(std::uint8_t* out) {
  std::size_t n = 0;
  if (charset_ == Charset::kAuto) {
    for (std::size_t i = 0; i < pending_.count; ++i) n += Single(pending_.bytes[i], out + n);
  } else if (pending_.count > 0) {
    n = Put(replacement_, out);
  }
  pending_.count = 0;
  return n;
}

std::size_t DisplayCharset::Flush(std::uint8_t* out) { return Reject(out); }

std::size_t DisplayCharset::DecodeUtf8(std::uint8_t c, std::uint8_t* out) {
  std::size_t n = 0;
  if (pending_.count > 0) {
    const bool fits = pending_.count == 1 ? ValidSecond(pending_.bytes[0], c) : IsContinuation(c);
    if (fits) {
      pending_.bytes[pending_.count++] = c;
      if (pending_.count < pending_.need) return 0;
      pending_.count = 0;
      return ShowUtf8(pending_.bytes.data(), pending_.need, out);
    }
    n = Reject(out);  // and c starts afresh
  }
  const std::size_t length = Utf8Length(c);
  if (length > 0 && !(charset_ == Charset::kAuto && judgedCp437_)) {
    pending_.Start(c, length);
    return n;
  }
  return n + Single(c, out + n);
}

std::size_t DisplayCharset::DecodeCp932(std::uint8_t c, std::uint8_t* out) {
  std::size_t n = 0;
  if (pending_.count > 0) {
    if (IsCp932Trail(c)) {
      pending_.bytes[1] = c;
      pending_.count = 0;
      std::array<std::uint8_t, 8> utf8{};
      const std::size_t got = Convert(fromCp932_, pending_.bytes.data(), 2, utf8.data(), utf8.size());
      return got == 0 ? Put(replacement_, out) : ShowUtf8(utf8.data(), got, out);
    }
    n = Reject(out);
  }
  if (c < kFirstHigh) {
    out[n] = c;
    return n + 1;
  }
  if (IsCp932Lead(c)) {
    pending_.Start(c, 2);
    return n;
  }
  // The half-width katakana, and the few single bytes the page maps.
  std::array<std::uint8_t, 8> utf8{};
  const std::size_t got = Convert(fromCp932_, &c, 1, utf8.data(), utf8.size());
  return n + (got == 0 ? Put(replacement_, out + n) : ShowUtf8(utf8.data(), got, out + n));
}

std::size_t DisplayCharset::KeyToLine(std::uint8_t c, std::uint8_t* out) {
  // UTF-8 and raw send what was typed; so does a console that is not UTF-8,
  // whose keys are already in its own set.
  if (toLine_ == kNoConversion || !utf8Console_) {
    out[0] = c;
    return 1;
  }
  std::size_t n = 0;
  if (typed_.count > 0) {
    if (IsContinuation(c) && (typed_.count > 1 || ValidSecond(typed_.bytes[0], c))) {
      typed_.bytes[typed_.count++] = c;
      if (typed_.count < typed_.need) return 0;
      typed_.count = 0;
      const std::size_t got = Convert(toLine_, typed_.bytes.data(), typed_.need, out, kMaxOut);
      if (got > 0) return got;
      out[0] = kUnknownOnLine;
      return 1;
    }
    typed_.count = 0;
    out[n++] = kUnknownOnLine;  // a broken character; c starts afresh
  }
  const std::size_t length = Utf8Length(c);
  if (length > 0) {
    typed_.Start(c, length);
    return n;
  }
  out[n] = c < kFirstHigh ? c : kUnknownOnLine;
  return n + 1;
}

}  // namespace crtx
