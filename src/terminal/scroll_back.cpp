#include "terminal/scroll_back.h"

#include <algorithm>

namespace terminal {

namespace {

constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSequenceEnd = 'm';
// The bytes a received run stops at: the filter's ESC and the line's controls.
constexpr std::array<bool, 256> kLineStops = [] {
  std::array<bool, 256> stops{};
  for (std::uint8_t c : {kEsc, kCr, kBs, kCtrlZ}) stops[c] = true;
  return stops;
}();

}  // namespace

bool SequenceFilterState::SequenceFilter(std::uint8_t c) {
  if (SequenceEnded) InSequence = false;
  if (c == kEsc) {
    InSequence = true;
    SequenceEnded = false;
  }
  if (c == kSequenceEnd) SequenceEnded = true;
  return InSequence;
}

int ScreenLines(const config::TerminalSettings& settings) {
  return settings.ScreenLineSize < kMinScreenLines ? kMinScreenLines : settings.ScreenLineSize;
}

ScrollBack::ScrollBack() { Empty(); }

void ScrollBack::Empty() {
  for (ScrollBackLine& line : ring_) line.Clear();
  first_ = 0;
  lineCount_ = 0;
  currentSlot_ = 0;
}

const ScrollBackLine& ScrollBack::Line(int index) const {
  if (index < 0 || index > kLastLineIndex) return outside_;
  return ring_[(first_ + index) % kScrollBackLines];
}

void ScrollBack::ScrollBackAppend(std::uint8_t c) {
  ScrollBackLine& line = ring_[currentSlot_];
  if (c == kCtrlZ) c = 0;
  if (c == kBs) {
    line.DropLast();
    return;
  }
  if (c != kCr && !line.Full()) {
    line.Append(c);
    return;
  }
  bool carry = line.Full() && c != kCr;
  if (lineCount_ == kLastLineIndex) {
    // The oldest slot becomes the new last line: every index moves down one.
    first_ = (first_ + 1) % kScrollBackLines;
  } else {
    ++lineCount_;
  }
  currentSlot_ = (first_ + lineCount_) % kScrollBackLines;
  ScrollBackLine& next = ring_[currentSlot_];
  next.Clear();
  if (carry) next.Append(c);
}

void ScrollBack::AppendReceived(const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Outside a sequence, bytes that are neither ESC nor one of the line's
    // own controls only lengthen the line.
    if (filter_.SequenceEnded) {
      std::size_t end = i;
      while (end < n && !kLineStops[bytes[end]]) ++end;
      if (end != i) {
        filter_.InSequence = false;
        while (i < end) {
          ScrollBackLine& line = ring_[currentSlot_];
          const std::size_t part = std::min(ScrollBackLine::kCapacity - line.Length(), end - i);
          if (part == 0) {
            ScrollBackAppend(bytes[i++]);  // a full line wraps, the byte carried
            continue;
          }
          line.Append(bytes + i, part);
          i += part;
        }
        continue;
      }
    }
    if (!filter_.SequenceFilter(bytes[i])) ScrollBackAppend(bytes[i]);
    ++i;
  }
}

void ScrollBack::WriteLines(crtx::Console& console, int from, int to) {
  for (int i = from; i < to; ++i) {
    ShowLine(console, i);
    console.LineEnd();
  }
  ShowLine(console, to);
}

void ScrollBack::ShowLine(crtx::Console& console, int index) const {
  // A line holds what came from the line: it goes through the display path.
  console.Show(Line(index).View());
  console.ShowEnd();
}

void ScrollBack::Redraw(crtx::Console& console, int s) {
  console.ScreenClear();
  console.ScreenGoto(1, 1);
  if (lineCount_ < s) {
    if (lineCount_ <= 1) {
      ShowLine(console, 1);
    } else {
      WriteLines(console, 1, lineCount_);
    }
  } else {
    WriteLines(console, lineCount_ - s + 1, lineCount_);
  }
}

void ScrollBack::ScrollBackRedraw(crtx::Console& console,
                                  const config::TerminalSettings& settings) {
  Redraw(console, ScreenLines(settings));
}

void ScrollBack::ScrollBackReview(crtx::Console& console,
                                  const config::TerminalSettings& settings) {
  int s = ScreenLines(settings);
  if (lineCount_ <= s) return;
  ReviewBegin(settings);
  const crtx::ScreenView view{[&] { ReviewRedraw(console, settings); }, true};
  const crtx::ViewScope showing(console, view);
  for (;;) {
    std::uint8_t key = console.KeyRead();
    bool ends = key == kCr || key == kEsc;
    ReviewKey(console, settings, key);
    if (ends) break;
  }
  Redraw(console, s);
}

void ScrollBack::ReviewRedraw(crtx::Console& console, const config::TerminalSettings& settings) {
  // The page the review shows: ViewPos is its top after an upward move and
  // its bottom after a downward one.
  const int s = ScreenLines(settings);
  int top = review_.LastMoveDown ? review_.ViewPos - (s - 1) : review_.ViewPos;
  top = std::max(1, std::min(top, lineCount_ - (s - 1)));
  console.ScreenClear();
  console.ScreenGoto(1, 1);
  WriteLines(console, top, top + s - 1);
  review_.PageUpRedraw = true;
  review_.PageDownRedraw = true;
}

void ScrollBack::ReviewBegin(const config::TerminalSettings& settings) {
  review_.ViewPos = static_cast<std::int16_t>(lineCount_ - (ScreenLines(settings) - 1));
  review_.LastMoveUp = true;
  review_.LastMoveDown = false;
  review_.PageUpRedraw = true;
  review_.PageDownRedraw = true;
}

void ScrollBack::ReviewKey(crtx::Console& console, const config::TerminalSettings& settings,
                           std::uint8_t key) {
  int s = ScreenLines(settings);
  if (key == settings.ScrollUpKey) ScrollUpMove(console, s);
  if (key == settings.ScrollDownKey) ScrollDownMove(console, s);
  if (key == settings.PageUpKey) PageUpMove(console, s);
  if (key == settings.PageDownKey) PageDownMove(console, s);
}

void ScrollBack::ScrollUpMove(crtx::Console& console, int s) {
  int view = review_.ViewPos - (review_.LastMoveDown ? s : 1);
  review_.LastMoveDown = false;
  review_.LastMoveUp = true;
  if (view < 1) view = 0;
  if (view != 0) {
    console.ScreenGoto(1, 1);
    console.ScreenInsertLine();
    console.ScreenGoto(1, 1);
    ShowLine(console, view);
    review_.PageUpRedraw = true;
    review_.PageDownRedraw = true;
  }
  if (view < 1) view = 1;
  review_.ViewPos = static_cast<std::int16_t>(view);
}

void ScrollBack::ScrollDownMove(crtx::Console& console, int s) {
  int view = review_.ViewPos + (review_.LastMoveUp ? s : 1);
  review_.LastMoveUp = false;
  review_.LastMoveDown = true;
  if (view > lineCount_) view = lineCount_ + 1;
  if (view != lineCount_ + 1) {
    console.ScreenGoto(1, 1);
    console.ScreenDeleteLine();
    console.ScreenGoto(1, s);
    ShowLine(console, view);
    review_.PageUpRedraw = true;
    review_.PageDownRedraw = true;
  }
  if (view > lineCount_) view = lineCount_;
  review_.ViewPos = static_cast<std::int16_t>(view);
}

void ScrollBack::PageUpMove(crtx::Console& console, int s) {
  int view = review_.ViewPos - (review_.LastMoveUp ? s - 1 : 2 * (s - 1));
  if (view < 1) view = 1;
  review_.LastMoveDown = false;
  review_.LastMoveUp = true;
  if (view != 1) {
    review_.PageUpRedraw = true;
    review_.PageDownRedraw = true;
  }
  review_.ViewPos = static_cast<std::int16_t>(view);
  if (review_.PageUpRedraw) {
    console.ScreenClear();
    console.ScreenGoto(1, 1);
    WriteLines(console, view, view + s - 1);
    if (view == 1) {
      review_.PageUpRedraw = false;
      review_.PageDownRedraw = true;
    }
  }
}

void ScrollBack::PageDownMove(crtx::Console& console, int s) {
  int view = review_.ViewPos + (review_.LastMoveDown ? s - 1 : 2 * (s - 1));
  if (view > lineCount_) view = lineCount_;
  review_.LastMoveUp = false;
  review_.LastMoveDown = true;
  if (view != lineCount_) {
    review_.PageUpRedraw = true;
    review_.PageDownRedraw = true;
  }
  review_.ViewPos = static_cast<std::int16_t>(view);
  if (review_.PageDownRedraw) {
    console.ScreenClear();
    console.ScreenGoto(1, 1);
    WriteLines(console, view - (s - 1), view);
    if (view == lineCount_) {
      review_.PageDownRedraw = false;
      review_.PageUpRedraw = true;
    }
  }
}

}  // namespace terminal
