#include "platform/crtx/console.h"

#include <algorithm>

#include "common/control_codes.h"

namespace crtx {

namespace {

constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
constexpr std::string_view kInsertLine = "\x1b[1L";
constexpr std::string_view kDeleteLine = "\x1b[1M";
constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kReverseOn = "\x1b[7m";
constexpr std::string_view kAttributesOff = "\x1b[0m";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEraseBack = "\b \b";

using vexal::kCtrlC;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::uint8_t kFirstNonAscii = 0x80;
constexpr int kColours = 8;
// A pause is cut into slices so that a SIGTERM does not wait for its end.
constexpr std::uint32_t kDelaySliceMs = 100;

}  // namespace

Console::Console(ConsoleDevice& device, dos::Clock& clock, ExitRoutine& exitRoutine)
    : device_(device), clock_(clock), exit_(exitRoutine), keys_(DefaultKeyTable()) {
  flushHook_ = exit_.AddHook([this] { Flush(); });
  exit_.SetInterruptEnds(true);
}

Console::~Console() { exit_.RemoveHook(flushHook_); }


// ---- Output ----

void Console::Put(std::uint8_t c) {
  if (outputLength_ == output_.size()) Flush();
  output_[outputLength_++] = c;
}

void Console::Write(std::string_view s) {
  Append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void Console::Append(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (outputLength_ == output_.size()) Flush();
    std::size_t part = std::min(n, output_.size() - outputLength_);
    std::copy_n(data, part, output_.begin() + static_cast<std::ptrdiff_t>(outputLength_));
    outputLength_ += part;
    data += part;
    n -= part;
  }
}

void Console::LineEnd() { Write(kLineEnd); }

void Console::WriteLine(std::string_view s) {
  Write(s);
  LineEnd();
}

void Console::Flush() {
  if (outputLength_ == 0) return;
  device_.Write(output_.data(), outputLength_);
  outputLength_ = 0;
}

// ---- Display path ----

void Console::Show(std::uint8_t c) {
  // Plain text outside any sequence, the bulk of what a TNC sends, goes
  // straight to the buffer.
  if (filter_.Ground()) {
    if (c >= kFirstPrintable && c < kDelete && charset_.Idle()) {
      Put(c);
      return;
    }
    // Outside a sequence a byte above ASCII is text, unless 8-bit controls
    // count: straight to the character set.
    if (c >= kFirstNonAscii && !filter_.EightBitControls()) {
      ShowText(c);
      return;
    }
  }
  ShowFiltered(c);
}

void Console::ShowText(std::uint8_t c) {
  // Converted straight into the buffer, which keeps room for the longest.
  if (output_.size() - outputLength_ < DisplayCharset::kMaxOut) Flush();
  outputLength_ += charset_.Feed(c, output_.data() + outputLength_);
}

void Console::ShowLineEnd() {
  std::array<std::uint8_t, DisplayCharset::kMaxOut> shown;
  Append(shown.data(), charset_.Flush(shown.data()));
  LineEnd();
}

bool Console::SetCharset(Charset charset, const char* consoleCodeset) {
  const bool ok = charset_.Open(charset, consoleCodeset);
  filter_.SetEightBitControls(charset_.Current() == Charset::kRaw);
  filter_.SetControlGlyphs(charset_.DosControlGlyphs());
  return ok;
}

void Console::Show(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  charset_.Judge(p, bytes.size());
  while (p < end) {
    // Text outside any sequence is converted straight into the buffer as a
    // run; controls, sequences and raw 8-bit bytes go one at a time.
    if (filter_.Ground() && !filter_.EightBitControls() && *p >= kFirstPrintable && *p != kDelete) {
      if (output_.size() - outputLength_ < DisplayCharset::kMaxOut) Flush();
      outputLength_ += charset_.FeedText(p, end, output_.data() + outputLength_, output_.size() - outputLength_);
      continue;
    }
    Show(*p++);
  }
}

void Console::ShowEnd() {
  filter_.Reset();
  std::array<std::uint8_t, DisplayCharset::kMaxOut> shown;
  Append(shown.data(), charset_.Flush(shown.data()));
}

void Console::ShowFiltered(std::uint8_t c) {
  const DisplayFilter::Output out = filter_.Feed(c);
  if (out.bytes.empty()) return;
  if (out.text) {
    ShowText(out.bytes[0]);
    return;
  }
  std::array<std::uint8_t, DisplayCharset::kMaxOut> shown;
  // A control ends a character left incomplete before it acts.
  Append(shown.data(), charset_.Flush(shown.data()));
  Append(out.bytes.data(), out.bytes.size());
}

void Console::WriteNumber(int n) {
  char digits[12];
  int count = 0;
  unsigned value = n < 0 ? 0U : static_cast<unsigned>(n);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) Put(static_cast<std::uint8_t>(digits[--count]));
}

// ---- Screen operations ----

void Console::ScreenClear() { Write(kClearScreen); }

void Console::ScreenGoto(int column, int row) {
  // Positions count from 1; anything below is the first row or column.
  Write(kCsi);
  WriteNumber(std::max(row, 1));
  Put(';');
  WriteNumber(std::max(column, 1));
  Put('H');
}

void Console::ScreenInsertLine() { Write(kInsertLine); }

void Console::ScreenDeleteLine() { Write(kDeleteLine); }

void Console::ScreenColour(int foreground) {
  colour_ = ((foreground % kColours) + kColours) % kColours;
  Write(kCsi);
  Put('3');
  WriteNumber(colour_);
  Put('m');
}

void Console::ScreenReverse(bool on) {
  if (on) {
    Write(kReverseOn);
  } else if (colour_ < 0) {
    Write(kAttributesOff);
  } else {
    // SGR 0 alone would also drop the colour; set it again in the same sequence.
    Write(kCsi);
    Write("0;3");
    WriteNumber(colour_);
    Put('m');
  }
}

void Console::ScreenDelay(std::uint32_t ms) {
  Flush();
  while (ms > 0) {
    std::uint32_t slice = std::min(ms, kDelaySliceMs);
    clock_.Sleep(slice);
    ms -= slice;
    exit_.CheckSignals();
  }
}

// ---- Keyboard ----

void Console::Decode() {
  std::uint64_t now = clock_.MonotonicMs();
  while (rawStart_ < rawEnd_ && queue_.size() - queueCount_ >= kQueueReserve) {
    Deliver(decoder_.Feed(raw_[rawStart_++], now));
  }
}

void Console::Pump(int timeoutMs) {
  Decode();
  // Codes already waiting, or bytes held back by a full queue: nothing to read.
  if (queueCount_ > 0 || rawStart_ < rawEnd_) return;
  std::uint64_t now = clock_.MonotonicMs();
  bool sequenceWait = false;
  if (decoder_.Pending()) {
    std::uint64_t left = decoder_.MsUntilExpiry(now);
    if (left == 0) {
      Deliver(decoder_.Expire(now));
      return;
    }
    if (timeoutMs < 0 || (timeoutMs > 0 && static_cast<std::uint64_t>(timeoutMs) >= left)) {
      timeoutMs = static_cast<int>(left);
      sequenceWait = true;
    }
  }
  rawStart_ = 0;
  rawEnd_ = device_.Read(raw_.data(), raw_.size(), timeoutMs);
  if (rawEnd_ > 0) {
    Decode();
    return;
  }
  if (sequenceWait) {
    // The wait may have come back early (a signal, a device without a
    // clock); the sequence's time still has to run out before ESC counts.
    std::uint64_t left = decoder_.MsUntilExpiry(clock_.MonotonicMs());
    if (left > 0) clock_.Sleep(static_cast<std::uint32_t>(left));
    Deliver(decoder_.Expire(clock_.MonotonicMs()));
  }
}

void Console::Deliver(const DecodeResult& result) {
  if (result.hasKey && result.key >= 1 && result.key <= kKeyCount) {
    for (char c : KeyTypes(keys_[static_cast<std::size_t>(result.key - 1)])) {
      Push(static_cast<std::uint8_t>(c));
    }
  }
  for (std::size_t i = 0; i < result.byteCount; ++i) Push(result.bytes[i]);
}

void Console::Push(std::uint8_t code) {
  // Decode keeps kQueueReserve free before each byte, so this never overflows.
  queue_[(queueHead_ + queueCount_) % queue_.size()] = code;
  ++queueCount_;
}

std::uint8_t Console::Pop() {
  std::uint8_t code = queue_[queueHead_];
  queueHead_ = (queueHead_ + 1) % queue_.size();
  --queueCount_;
  return code;
}

void Console::CheckBreak() {
  if (breakCheck_ && queueCount_ > 0 && queue_[queueHead_] == kCtrlC) {
    Pop();
    exit_.Exit(kBreakExitCode);
  }
}

void Console::CheckView() {
  const bool continued = exit_.TakeContinued();
  const bool resized = exit_.TakeResized();
  if ((!continued && !resized) || view_ == nullptr || view_->redraw == nullptr) return;
  int rows = kViewRows;
  int columns = kViewColumns;
  device_.WindowSize(rows, columns);
  const bool small = view_->fullScreen && (rows < kViewRows || columns < kViewColumns);
  if (small) {
    ScreenClear();
    Write(kWindowTooSmall);
    tooSmall_ = true;
  } else if (continued || tooSmall_ || view_->fullScreen) {
    // The terminal's own screen scrolls with the window; only a continue
    // (after which the shell's output stands there) draws it again.
    tooSmall_ = false;
    view_->redraw();
  }
  Flush();
}

const ScreenView* Console::SetView(const ScreenView* view) {
  const ScreenView* previous = view_;
  view_ = view;
  tooSmall_ = false;
  return previous;
}

bool Console::KeyAvailable() {
  exit_.CheckSignals();
  CheckView();
  if (tooSmall_) return false;
  Flush();
  Pump(0);
  // An ESC that has just arrived is either a key of its own or the start of
  // a sequence; wait out its short time so that a lone ESC shows here now.
  while (queueCount_ == 0 && rawStart_ == rawEnd_ && decoder_.Pending()) {
    Pump(static_cast<int>(kLoneEscMs));
  }
  if (queueCount_ == 0) return false;
  CheckBreak();
  return queueCount_ > 0;
}

std::uint8_t Console::NextKey() {
  exit_.CheckSignals();
  Flush();
  for (;;) {
    CheckView();
    // Blocks until a key or a signal's note: nothing else can bring one.
    Pump(kKeyWaitForever);
    if (queueCount_ > 0 && !tooSmall_) {
      CheckBreak();
      if (queueCount_ > 0) break;
    }
    exit_.CheckSignals();
  }
  return Pop();
}

std::uint8_t Console::KeyRead() { return NextKey(); }

void Console::ReadLine(vexal::Text<255>& line) { EditLine(line, false); }

bool Console::ReadPromptLine(vexal::Text<255>& line) { return EditLine(line, true); }

bool Console::EditLine(vexal::Text<255>& line, bool backKeys) {
  line.Clear();
  for (;;) {
    std::uint8_t c = NextKey();
    const bool back = backKeys && line.Empty() && (c == kEscape || c == kCtrlC);
    if (c == kCarriageReturn || back) {
      LineEnd();
      Flush();
      return !back;
    }
    if (c == kBackspace || c == kDelete) {
      if (!line.Empty()) {
        line.DropLast();
        Write(kEraseBack);
      }
    } else if (c >= kFirstPrintable && !line.Full()) {
      line.Append(c);
      Put(c);
    }
  }
}

void Console::SetBreakCheck(bool on) {
  breakCheck_ = on;
  exit_.SetInterruptEnds(on);
}

bool Console::BreakCheck() const { return breakCheck_; }

void Console::SetKeyTable(const KeyTable& table) { keys_ = table; }

const KeyTable& Console::Keys() const { return keys_; }

void Console::Release() {
  Flush();
  device_.Release();
}

void Console::Acquire() { device_.Acquire(); }

int Console::InputFd() const { return device_.InputFd(); }

bool Console::KeysBuffered() const {
  return queueCount_ > 0 || rawStart_ < rawEnd_ || decoder_.Pending();
}

}  // namespace crtx
