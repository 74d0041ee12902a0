#include "terminal/text_upload.h"

#include <algorithm>

namespace terminal {

TextUploader::TextUploader(crtx::Console& console, serial::SerialPort& serial, TncControl& tnc,
                           ScrollBack& scrollBack, CaptureFile& capture, yapp::ClockWaits& waits,
                           const config::TerminalSettings& settings, const std::uint8_t& activePort)
    : console_(console),
      serial_(serial),
      tnc_(tnc),
      scrollBack_(scrollBack),
      capture_(capture),
      waits_(waits),
      settings_(settings),
      activePort_(activePort) {
  sendWaits_.nowMs = [this] { return waits_.MonotonicMs(); };
  sendWaits_.cancel = [this] {
    // Other keys are dropped while the line holds.
    return console_.KeyAvailable() && console_.KeyRead() == kUpLoadCancelKey;
  };
  sendWaits_.holding = [this](std::uint32_t seconds) {
    if (seconds == 0 || seconds % kUpLoadHoldEveryS != 0) return;
    console_.LineEnd();
    console_.Write(kUpLoadHolding);
    console_.Write(vexal::Text<24>::FromNumber(seconds));
    console_.WriteLine(" s");
  };
}

bool TextUploader::TextUpload(std::string_view name) {
  const bool transparent = config::FlagOn(settings_.TextUpLoadTransMode);
  if (transparent && !tnc_.TncEnterTransparent(activePort_)) {
    console_.WriteLine(kTransferNotStarted);
    return false;
  }

  bool cancelled = false;
  // The caller's test opening makes this succeed unless the file went away
  // in between; then nothing is sent, and the TNC mode is still put back.
  if (!uploadFile_.OpenRead(name)) {
    console_.LineEnd();
    console_.WriteLine(kFileNotFound);
    cancelled = true;
  } else {
    console_.LineEnd();
    console_.WriteLine(kUpLoadStart);
    console_.LineEnd();
    console_.WriteLine(kUpLoadCancelHint);
    console_.LineEnd();
    waits_.WaitSeconds(kUpLoadStartPause);
    const std::int64_t size = dos::FileSize(name);
    std::uint64_t progressMs = waits_.MonotonicMs();

    // The keyboard is looked at once before every line; a key other than
    // ESC only delays the next line.
    while (!cancelled && !uploadFile_.AtEnd()) {
      if (console_.KeyAvailable()) {
        if (console_.KeyRead() == kUpLoadCancelKey) {
          console_.LineEnd();
          console_.WriteLine(kUpLoadCancel);
          cancelled = true;
        }
        continue;
      }
      if (lineCheck_ && !lineCheck_()) {
        console_.LineEnd();
        console_.WriteLine(kUpLoadLineLost);
        cancelled = true;
        continue;
      }
      if (!uploadFile_.ReadLine(line_)) break;
      const serial::SendEnd end = SendLine();
      if (end != serial::SendEnd::kSent) {
        console_.LineEnd();
        console_.WriteLine(end == serial::SendEnd::kCancelled ? kUpLoadCancel
                           : end == serial::SendEnd::kHeld    ? kUpLoadHeld
                                                              : kUpLoadLineLost);
        cancelled = true;
        continue;
      }
      ShowProgress(size, progressMs);
    }
    uploadFile_.Close();
    if (!cancelled) {
      console_.LineEnd();
      console_.WriteLine(kUpLoadEnd);
    }
  }
  console_.LineEnd();

  if (transparent) tnc_.TncLeaveTransparent(activePort_);
  return !cancelled;
}

void TextUploader::ShowProgress(std::int64_t size, std::uint64_t& lastMs) {
  const std::uint64_t now = waits_.MonotonicMs();
  if (size <= 0 || now - lastMs < kUpLoadProgressMs || uploadFile_.AtEnd()) return;
  lastMs = now;
  constexpr std::int64_t kPercent = 100;
  const std::int64_t sent = uploadFile_.Position();
  console_.Write(kUpLoadProgress);
  console_.Write(vexal::Text<24>::FromNumber(sent * kPercent / size));
  console_.Write(kUpLoadProgressPercent);
  console_.Write(vexal::Text<24>::FromNumber(sent));
  console_.Write(kUpLoadProgressOf);
  console_.Write(vexal::Text<24>::FromNumber(size));
  console_.WriteLine(kUpLoadProgressUnit);
}

serial::SendEnd TextUploader::SendLine() {
  const std::size_t n = line_.Length();
  for (std::size_t i = 0; i < n; ++i) out_[i] = line_[i];
  out_[n] = kUpLoadLineEnd;
  std::size_t sent = 0;
  const serial::SendEnd end =
      serial::SendBlock(serial_, activePort_, out_.data(), n + 1, sendWaits_, &sent);
  // What the TNC took is shown and kept, as if typed.
  for (std::size_t i = 0; i < std::min(sent, n); ++i) {
    console_.Show(out_[i]);
    scrollBack_.ScrollBackAppend(out_[i]);
  }
  if (sent == n + 1) {
    console_.ShowLineEnd();
    scrollBack_.ScrollBackAppend(kUpLoadLineEnd);
    CaptureWriteLine(capture_, console_, line_.View());
    CaptureWriteOut(capture_, console_);
  }
  return end;
}

}  // namespace terminal
