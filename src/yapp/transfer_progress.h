// How far a transfer of known size has come: a bar with the percent, and the
// rate with the time left. The sizes come from the file (upload) or from the
// header (download). The rows are made at most every kRedrawMs, and always
// when the last byte is in, so a fast line is not slowed by drawing and a
// slow one still moves. Plain text, drawn by the transfer window.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace yapp {

// The window's field, from column 26 to the frame: every row is written full
// width, so a shorter text leaves nothing of a longer one behind.
inline constexpr std::size_t kProgressFieldWidth = 42;
using ProgressText = vexal::Text<kProgressFieldWidth>;

inline constexpr std::uint64_t kRedrawMs = 250;
inline constexpr std::size_t kBarCells = 30;
// The rate leaves out the transfer's first second, in which an upload only
// fills the buffers of the line and the TNC (several kilobytes at once), and
// is given once this much time has passed after it: before that, a packet or
// two would make a wild figure.
inline constexpr std::uint64_t kRateSettleMs = 1000;
inline constexpr std::uint64_t kFirstRateMs = 2000;

struct ProgressRows {
  ProgressText done;  // "[#########---------------------]  30%"
  ProgressText rate;  // "110 B/s, 2:31:07 left"
};

class TransferProgress {
 public:
  // A transfer of total bytes of which done are there at nowMs (a resumed
  // transfer begins above 0; the rate counts only what moves from here).
  void Start(std::int64_t total, std::int64_t done, std::uint64_t nowMs);
  // The size is not known: nothing is shown.
  void Stop() { known_ = false; }
  bool Known() const { return known_; }
  // The rows are due: the first time, kRedrawMs after the last, or when the
  // last byte has come.
  bool Due(std::int64_t done, std::uint64_t nowMs) const;
  // The rows for done bytes at nowMs; they count as drawn.
  ProgressRows Rows(std::int64_t done, std::uint64_t nowMs);

 private:
  bool known_ = false;
  bool drawn_ = false;
  std::int64_t total_ = 0;
  std::int64_t startDone_ = 0;
  std::uint64_t startMs_ = 0;
  std::uint64_t drawnMs_ = 0;
  std::int64_t drawnDone_ = 0;
  // Where the rate counts from: the first drawing after kRateSettleMs.
  bool anchored_ = false;
  std::uint64_t anchorMs_ = 0;
  std::int64_t anchorDone_ = 0;
};

}  // namespace yapp
