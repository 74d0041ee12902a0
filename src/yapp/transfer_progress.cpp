#include "yapp/transfer_progress.h"

namespace yapp {

namespace {

constexpr char kBarDone = '#';
constexpr char kBarLeft = '-';
constexpr std::int64_t kPercent = 100;
constexpr std::size_t kPercentDigits = 3;  // "100", shorter ones right-aligned
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
// Above this a rate is given in KB/s, so the figure stays short.
constexpr std::int64_t kKiloRateFrom = 10000;
constexpr std::int64_t kKilo = 1024;

ProgressText Number(std::int64_t value) { return vexal::Text<24>::FromNumber(value); }

void AppendTwoDigits(ProgressText& text, std::int64_t value) {
  if (value < 10) text.Append('0');
  text.Append(Number(value));
}

// "m:ss", or "h:mm:ss" from an hour on.
void AppendDuration(ProgressText& text, std::int64_t seconds) {
  const std::int64_t hours = seconds / kSecondsPerHour;
  const std::int64_t minutes = seconds / kSecondsPerMinute % kSecondsPerMinute;
  if (hours > 0) {
    text.Append(Number(hours));
    text.Append(':');
    AppendTwoDigits(text, minutes);
  } else {
    text.Append(Number(minutes));
  }
  text.Append(':');
  AppendTwoDigits(text, seconds % kSecondsPerMinute);
}

void PadToField(ProgressText& text) {
  while (!text.Full()) text.Append(' ');
}

}  // namespace

void TransferProgress::Start(std::int64_t total, std::int64_t done, std::uint64_t nowMs) {
  known_ = total >= 0;
  drawn_ = false;
  total_ = total;
  startDone_ = done;
  startMs_ = nowMs;
  anchored_ = false;
}

bool TransferProgress::Due(std::int64_t done, std::uint64_t nowMs) const {
  if (!known_) return false;
  if (!drawn_) return true;
  // The last byte is shown at once; a remote that sends more than its
  // header said is drawn no more often than any other.
  const bool timeToDraw = nowMs - drawnMs_ >= kRedrawMs;
  if (done >= total_) return drawnDone_ < total_ || (done != drawnDone_ && timeToDraw);
  return timeToDraw;
}

ProgressRows TransferProgress::Rows(std::int64_t done, std::uint64_t nowMs) {
  drawn_ = true;
  drawnMs_ = nowMs;
  drawnDone_ = done;
  const std::int64_t shown = done < 0 ? 0 : done > total_ ? total_ : done;
  const std::int64_t percent = total_ == 0 ? kPercent : shown * kPercent / total_;
  const auto cells = static_cast<std::size_t>(total_ == 0 ? kBarCells
                                                          : shown * static_cast<std::int64_t>(kBarCells) / total_);

  ProgressRows rows;
  rows.done.Append('[');
  for (std::size_t i = 0; i < kBarCells; ++i) rows.done.Append(i < cells ? kBarDone : kBarLeft);
  rows.done.Append("] ");
  const ProgressText percentText = Number(percent);
  for (std::size_t w = percentText.Length(); w < kPercentDigits; ++w) rows.done.Append(' ');
  rows.done.Append(percentText);
  rows.done.Append('%');
  PadToField(rows.done);

  if (!anchored_ && nowMs - startMs_ >= kRateSettleMs) {
    anchored_ = true;
    anchorMs_ = nowMs;
    anchorDone_ = shown;
  }
  const std::uint64_t elapsedMs = anchored_ ? nowMs - anchorMs_ : 0;
  const std::int64_t moved = anchored_ ? shown - anchorDone_ : 0;
  if (shown >= total_) {
    rows.rate.Append("done in ");
    AppendDuration(rows.rate, static_cast<std::int64_t>(nowMs - startMs_) / kMsPerSecond);
  } else if (elapsedMs < kFirstRateMs || moved <= 0) {
    rows.rate.Append("measuring the rate");
  } else {
    const std::int64_t rate = moved * kMsPerSecond / static_cast<std::int64_t>(elapsedMs);
    if (rate >= kKiloRateFrom) {
      rows.rate.Append(Number(rate / kKilo));
      rows.rate.Append(" KB/s, ");
    } else {
      rows.rate.Append(Number(rate));
      rows.rate.Append(" B/s, ");
    }
    // Rounded up: "0:00 left" only when nothing is left.
    const std::int64_t leftMs = ((total_ - shown) * static_cast<std::int64_t>(elapsedMs) + moved - 1) / moved;
    AppendDuration(rows.rate, (leftMs + kMsPerSecond - 1) / kMsPerSecond);
    rows.rate.Append(" left");
  }
  PadToField(rows.rate);
  return rows;
}

}  // namespace yapp
