// The scroll-back: the last 512 lines of the run, the escape filter that keeps
// colour sequences out of it, the redraw of the screen from it, and the review
// in which the scroll and page keys move through it.
//
// Lines are indexed 0 to 512 with LineCount the line being added to. They are
// kept in a ring, so a new line on a full buffer moves no line: the oldest
// slot becomes the new line and every index shifts by one for free. Line 0
// is never shown; the screen shows lines 1 to LineCount.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "config/terminal_settings.h"

namespace terminal {

inline constexpr int kScrollBackLines = 513;
inline constexpr int kLastLineIndex = kScrollBackLines - 1;
inline constexpr std::size_t kScrollBackLineWidth = 80;
// The smallest ScreenLineSize the redraw and review work with.
inline constexpr int kMinScreenLines = 2;

using ScrollBackLine = vexal::Text<kScrollBackLineWidth>;

// True for every character from an ESC up to and including the next "m".
struct SequenceFilterState {
  bool InSequence = false;
  bool SequenceEnded = true;

  bool SequenceFilter(std::uint8_t c);
};

// Where the review stands; kept apart from the drawing so tests can read it.
struct ReviewState {
  std::int16_t ViewPos = 0;
  bool LastMoveUp = false;
  bool LastMoveDown = false;
  bool PageUpRedraw = true;
  bool PageDownRedraw = true;
};

class ScrollBack {
 public:
  ScrollBack();

  // LineCount 0, lines 0 and 1 empty.
  void Empty();
  // One character: CR ends the line, BS removes the last character, a full
  // line wraps, Ctrl-Z is stored as 0; the oldest line falls out when full.
  void ScrollBackAppend(std::uint8_t c);
  // Received bytes, already turned: each through SequenceFilter and, when it
  // is not part of a sequence, ScrollBackAppend, as one call per byte would;
  // plain text goes into the line as a run.
  void AppendReceived(const std::uint8_t* bytes, std::size_t n);
  // The escape filter for received characters (its state lives here).
  bool SequenceFilter(std::uint8_t c) { return filter_.SequenceFilter(c); }
  void ResetSequenceFilter() { filter_ = SequenceFilterState{}; }

  // Clears the screen and shows the newest lines, the cursor after the last
  // character of the current line. Uses ScreenLineSize rows.
  void ScrollBackRedraw(crtx::Console& console, const config::TerminalSettings& settings);
  // The review, until CR or ESC; returns at once when everything fits on the
  // screen. Reads keys with KeyRead; nothing is read from the serial port.
  void ScrollBackReview(crtx::Console& console, const config::TerminalSettings& settings);

  // Review moves one key at a time, for the review loop and for tests: Begin
  // sets up the last page, Key acts on one key, and both report nothing.
  void ReviewBegin(const config::TerminalSettings& settings);
  void ReviewKey(crtx::Console& console, const config::TerminalSettings& settings,
                 std::uint8_t key);
  const ReviewState& Review() const { return review_; }
  // The page the review stands on, drawn whole.
  void ReviewRedraw(crtx::Console& console, const config::TerminalSettings& settings);

  std::int16_t LineCount() const { return lineCount_; }
  // Line index 0..512 (anything else reads as an empty line).
  const ScrollBackLine& Line(int index) const;
  const SequenceFilterState& Filter() const { return filter_; }

 private:
  void Redraw(crtx::Console& console, int s);
  void WriteLines(crtx::Console& console, int from, int to);  // to without a line end
  void ShowLine(crtx::Console& console, int index) const;
  void ScrollUpMove(crtx::Console& console, int s);
  void ScrollDownMove(crtx::Console& console, int s);
  void PageUpMove(crtx::Console& console, int s);
  void PageDownMove(crtx::Console& console, int s);

  std::array<ScrollBackLine, kScrollBackLines> ring_;
  int first_ = 0;                 // ring slot of line index 0
  int currentSlot_ = 0;           // ring slot of line LineCount
  std::int16_t lineCount_ = 0;
  SequenceFilterState filter_;
  ReviewState review_;
  ScrollBackLine outside_;        // what an index outside 0..512 reads as
};

// ScreenLineSize as the redraw and the review use it (at least 2).
int ScreenLines(const config::TerminalSettings& settings);

}  // namespace terminal
