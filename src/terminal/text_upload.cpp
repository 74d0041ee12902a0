#include "terminal/text_upload.h"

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
      activePort_(activePort) {}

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
    const long size = dos::FileSize(name);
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
      SendLine();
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

void TextUploader::ShowProgress(long size, std::uint64_t& lastMs) {
  const std::uint64_t now = waits_.MonotonicMs();
  if (size <= 0 || now - lastMs < kUpLoadProgressMs || uploadFile_.AtEnd()) return;
  lastMs = now;
  constexpr long kPercent = 100;
  const long sent = uploadFile_.Position();
  console_.Write(kUpLoadProgress);
  console_.Write(vexal::Text<24>::FromNumber(sent * kPercent / size));
  console_.Write(kUpLoadProgressPercent);
  console_.Write(vexal::Text<24>::FromNumber(sent));
  console_.Write(kUpLoadProgressOf);
  console_.Write(vexal::Text<24>::FromNumber(size));
  console_.WriteLine(kUpLoadProgressUnit);
}

void TextUploader::SendLine() {
  const std::uint8_t port = activePort_;
  for (std::size_t i = 0; i < line_.Length(); ++i) {
    const std::uint8_t c = line_[i];
    serial_.SerialWrite(port, c);
    console_.Show(c);
    scrollBack_.ScrollBackAppend(c);
  }
  serial_.SerialWrite(port, kUpLoadLineEnd);
  console_.ShowLineEnd();
  scrollBack_.ScrollBackAppend(kUpLoadLineEnd);
  CaptureWriteLine(capture_, console_, line_.View());
  CaptureWriteOut(capture_, console_);
}

}  // namespace terminal
