#include "terminal/terminal_loop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace terminal {

TerminalLoop::TerminalLoop(crtx::Console& console, serial::SerialPort& serial,
                           ScrollBack& scrollBack, TncControl& tnc, CommandMode& commandMode,
                           const config::TerminalSettings& settings, CaptureFile& capture,
                           Idle& idle, LineWatch& lineWatch, const std::uint8_t& activePort)
    : console_(console),
      serial_(serial),
      scrollBack_(scrollBack),
      tnc_(tnc),
      commandMode_(commandMode),
      settings_(settings),
      capture_(capture),
      idle_(idle),
      lineWatch_(lineWatch),
      activePort_(activePort) {}

void TerminalLoop::Run() {
  quitRequested_ = false;
  typedLine_.Clear();
  crLf_ = CrLfJoin{config::FlagOn(settings_.CrLfOneLine)};
  // After a stop the shell's lines stand on the screen: the newest lines of
  // the scroll-back are drawn again.
  const crtx::ScreenView view{[this] { scrollBack_.ScrollBackRedraw(console_, settings_); }, false};
  const crtx::ViewScope showing(console_, view);
  while (!quitRequested_) {
    if (!Pass()) idle_.Wait();
  }
}

bool TerminalLoop::Pass() {
  lineWatch_.Check();
  // Before a key (which may open a menu or the review) and once all that came
  // is shown, the capture's buffer goes to its file.
  if (!console_.KeyAvailable()) {
    if (ReceivePending()) return true;
    CaptureWriteOut(capture_, console_);
    return false;
  }
  CaptureWriteOut(capture_, console_);
  HandleKey(console_.KeyRead());
  return true;
}

void TerminalLoop::HandleKey(std::uint8_t key) {
  if (key == kKeyEsc) {
    quitRequested_ = commandMode_.Run();
    return;
  }
  const config::TerminalSettings& s = settings_;
  if (key == s.ScrollUpKey || key == s.PageUpKey || key == s.BreakKey || key == s.KissOffKey) {
    // One code may be configured for several of these keys; each one acts.
    if (key == s.ScrollUpKey || key == s.PageUpKey) scrollBack_.ScrollBackReview(console_, s);
    if (key == s.BreakKey) serial_.SerialBreak(activePort_);
    if (key == s.KissOffKey) tnc_.TncKissOff(activePort_);
    return;
  }
  HandleOrdinaryKey(key);
}

void TerminalLoop::HandleOrdinaryKey(std::uint8_t key) {
  if (key >= kFirstNonAscii) {
    HandleTypedCharacter(key);
    return;
  }
  // The review's down keys stay local, but Ctrl-C always reaches the TNC: it
  // is the way into the TNC's command mode.
  const bool reviewKey = key == settings_.PageDownKey || key == settings_.ScrollDownKey;
  if (!reviewKey && !lineWatch_.Up()) lineWatch_.KeyNotSent();
  if (!reviewKey || key == kKeyCtrlC) serial_.SerialWrite(activePort_, key);
  scrollBack_.ScrollBackAppend(key);
  if (key == kKeyCr) {
    console_.LineEnd();
    CaptureWriteLine(capture_, console_, typedLine_.View());
    typedLine_.Clear();
    return;
  }
  console_.Put(key);
  if (key == kKeyBs) {
    typedLine_.DropLast();
    console_.Put(' ');
    console_.Put(kKeyBs);
  } else {
    typedLine_.Append(key);
  }
}

void TerminalLoop::HandleTypedCharacter(std::uint8_t key) {
  // A character typed on the console goes to the line in the chosen code
  // page; the echo is what the console itself sent.
  if (!lineWatch_.Up()) lineWatch_.KeyNotSent();
  std::array<std::uint8_t, crtx::DisplayCharset::kMaxOut> onLine;
  const std::size_t n = console_.KeyToLine(key, onLine.data());
  for (std::size_t i = 0; i < n; ++i) {
    serial_.SerialWrite(activePort_, onLine[i]);
    scrollBack_.ScrollBackAppend(onLine[i]);
    typedLine_.Append(onLine[i]);
  }
  console_.Put(key);
}

bool TerminalLoop::ReceivePending() {
  std::size_t taken = 0;
  while (taken < kReceivePassBytes) {
    std::size_t n = serial_.SerialReadBurst(activePort_, burst_.data(),
                                            std::min(burst_.size(), kReceivePassBytes - taken));
    if (n == 0) {
      // All that came is shown (in the screen's buffer, flushed at the next
      // look at the keys): the capture goes to its file first, so nothing on
      // the screen is missing from it even if the terminal is killed then.
      CaptureWriteOut(capture_, console_);
      break;
    }
    taken += n;
    // The burst turned, joined, into the scroll-back through its filter,
    // shown and captured, each in the order it came.
    TurnReceived(burst_.data(), n);
    n = crLf_.DropFrom(burst_.data(), n);
    scrollBack_.AppendReceived(burst_.data(), n);
    ShowReceived(console_, burst_.data(), n);
    // The capture takes the text between line ends whole.
    const char* at = reinterpret_cast<const char*>(burst_.data());
    const char* const end = at + n;
    while (at < end && capture_.Open) {
      const auto* cr = static_cast<const char*>(std::memchr(at, kKeyCr, static_cast<std::size_t>(end - at)));
      CaptureWriteText(capture_, console_, std::string_view(at, static_cast<std::size_t>((cr ? cr : end) - at)));
      if (cr == nullptr) break;
      CaptureWriteLine(capture_, console_, {});
      at = cr + 1;
    }
  }
  return taken != 0;
}

}  // namespace terminal
