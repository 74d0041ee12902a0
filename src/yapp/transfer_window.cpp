#include "yapp/transfer_window.h"

#include "common/text.h"

namespace yapp {

void TransferWindow::DrawTransferWindow() {
  YappScreen.ScreenGoto(kWindowColumn, kWindowTop);
  YappScreen.Write(kWindowBorder);
  for (int row = kWindowTop + 1; row < kWindowBottom; ++row) {
    YappScreen.ScreenGoto(kWindowColumn, row);
    YappScreen.Write(kWindowBlank);
  }
  YappScreen.ScreenGoto(kWindowColumn, kWindowBottom);
  YappScreen.Write(kWindowBorder);
  YappScreen.ScreenGoto(kWindowColumn, kTitleRow);
  YappScreen.Write(kWindowTitle);
  YappScreen.ScreenGoto(kWindowColumn, kHeaderRow);
  YappScreen.Write(kWindowHeader);
  YappScreen.ScreenGoto(kWindowColumn, kBytesRow);
  YappScreen.Write(kWindowBytes);
  YappScreen.ScreenGoto(kWindowColumn, kStateRow);
  YappScreen.Write(kWindowState);
  YappScreen.ScreenGoto(kWindowColumn, kCancelHintRow);
  YappScreen.Write(kWindowCancelHint);
  YappScreen.ScreenGoto(1, 1);
}

void TransferWindow::ShowState(std::string_view name) {
  YappScreen.ScreenGoto(kFieldColumn, kStateRow);
  YappScreen.Write(name);
}

void TransferWindow::ShowHeader(std::string_view text) {
  YappScreen.ScreenGoto(kFieldColumn, kHeaderRow);
  YappScreen.Show(text);
  YappScreen.ShowEnd();
  YappScreen.LineEnd();
}

void TransferWindow::ShowByteCount(std::int32_t count) {
  YappScreen.ScreenGoto(kFieldColumn, kBytesRow);
  YappScreen.Write(vexal::Text<16>::FromNumber(count));
}

void TransferWindow::ShowText(std::string_view bytes) {
  YappScreen.Show(bytes);
  YappScreen.ShowEnd();
  YappScreen.LineEnd();
}

void TransferWindow::ShowResult(std::string_view message) {
  YappScreen.ScreenGoto(kResultColumn, kResultRow);
  YappScreen.Write(message);
}

void TransferWindow::ShowUnexpected() {
  YappScreen.ScreenGoto(kUnexpectedColumn, kResultRow);
  YappScreen.Write(kUnexpectedPacket);
}

void TransferWindow::ShowNote(std::string_view text) {
  YappScreen.ScreenGoto(kResultColumn, kNoteRow);
  YappScreen.Write(text);
}

void TransferWindow::ShowCancelWaitHint() {
  YappScreen.ScreenGoto(kWindowColumn, kCancelHintRow);
  YappScreen.Write(kWindowCancelWaitHint);
}

}  // namespace yapp
