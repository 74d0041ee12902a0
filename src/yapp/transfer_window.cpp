#include "yapp/transfer_window.h"

#include "common/text.h"
#include "platform/crtx/screen_frame.h"

namespace yapp {

void TransferWindow::DrawTransferWindow() {
  crtx::DrawFrame(YappScreen, kWindowColumn, kWindowTop, kWindowBottom, kWindowBorder, kWindowBlank);
  struct Line {
    int row;
    std::string_view text;
  };
  static constexpr Line kLines[] = {{kTitleRow, kWindowTitle},
                                    {kHeaderRow, kWindowHeader},
                                    {kBytesRow, kWindowBytes},
                                    {kStateRow, kWindowState},
                                    {kCancelHintRow, kWindowCancelHint}};
  for (const Line& line : kLines) crtx::WriteAt(YappScreen, kWindowColumn, line.row, line.text);
  YappScreen.ScreenGoto(1, 1);
}

void TransferWindow::ShowState(std::string_view name) {
  crtx::WriteAt(YappScreen, kFieldColumn, kStateRow, name);
}

void TransferWindow::ShowHeader(std::string_view text) {
  YappScreen.ScreenGoto(kFieldColumn, kHeaderRow);
  ShowText(text);
}

void TransferWindow::ShowByteCount(std::int32_t count) {
  crtx::WriteAt(YappScreen, kFieldColumn, kBytesRow, vexal::Text<16>::FromNumber(count).View());
  if (progress_.Due(count, waits_.MonotonicMs())) ShowProgress(count);
}

void TransferWindow::ShowFileSize(std::int64_t size, std::int32_t done) {
  if (size < 0) {
    progress_.Stop();
    return;
  }
  progress_.Start(size, done, waits_.MonotonicMs());
  ShowProgress(done);
}

void TransferWindow::RedrawProgress(std::int32_t done) {
  if (progress_.Known()) ShowProgress(done);
}

void TransferWindow::ShowProgress(std::int32_t done) {
  const ProgressRows rows = progress_.Rows(done, waits_.MonotonicMs());
  crtx::WriteAt(YappScreen, kProgressLabelColumn, kProgressRow, kProgressLabel);
  YappScreen.Write(rows.done.View());
  crtx::WriteAt(YappScreen, kProgressLabelColumn, kRateRow, kRateLabel);
  YappScreen.Write(rows.rate.View());
}

void TransferWindow::ShowText(std::string_view bytes) {
  YappScreen.Show(bytes);
  YappScreen.ShowEnd();
  YappScreen.LineEnd();
}

void TransferWindow::ShowResult(std::string_view message) {
  crtx::WriteAt(YappScreen, kResultColumn, kResultRow, message);
}

void TransferWindow::ShowUnexpected() {
  crtx::WriteAt(YappScreen, kUnexpectedColumn, kResultRow, kUnexpectedPacket);
}

void TransferWindow::ShowNote(std::string_view text) {
  crtx::WriteAt(YappScreen, kResultColumn, kNoteRow, text);
}

void TransferWindow::ShowHolding(std::uint32_t seconds) {
  // Padded, so that a shorter note covers a longer one.
  constexpr std::size_t kWidth = 32;
  vexal::Text<kWidth> note;
  if (seconds != 0) {
    note.Assign(kHoldingNote);
    note.Append(vexal::Text<24>::FromNumber(seconds));
    note.Append(" s");
  }
  while (note.Length() < kWidth) note.Append(' ');
  ShowNote(note.View());
}

void TransferWindow::ShowCancelWaitHint() {
  crtx::WriteAt(YappScreen, kWindowColumn, kCancelHintRow, kWindowCancelWaitHint);
}

}  // namespace yapp
