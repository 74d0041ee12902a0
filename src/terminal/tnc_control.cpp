#include "terminal/tnc_control.h"

#include "common/control_codes.h"
#include "terminal/received_char.h"

namespace terminal {

namespace {

using vexal::kCr;
constexpr std::uint8_t kPauseSeconds = 1;
constexpr std::uint8_t kGuardBeforeEscapeSeconds = 3;
constexpr std::uint8_t kGuardAfterEscapeSeconds = 2;
constexpr std::uint8_t kConverseSettleSeconds = 2;
// The YAPP send-init packet.
constexpr std::uint8_t kYappEnq = 0x05;
constexpr std::uint8_t kYappInit = 0x01;

// Finds "cmd:" in a byte stream one byte at a time, so a prompt is seen
// however much text came before it. The prompt has no repeated prefix, so
// a mismatch restarts at its first byte.
class PromptMatcher {
 public:
  bool Feed(std::uint8_t c) {
    if (c == static_cast<std::uint8_t>(kTncPrompt[matched_])) {
      ++matched_;
    } else {
      matched_ = c == static_cast<std::uint8_t>(kTncPrompt[0]) ? 1 : 0;
    }
    if (matched_ == kTncPrompt.size()) {
      matched_ = 0;
      return true;
    }
    return false;
  }

 private:
  std::size_t matched_ = 0;
};

}  // namespace

TncControl::TncControl(serial::SerialPort& port, yapp::ClockWaits& waits,
                       const config::TerminalSettings& settings, crtx::Console& console,
                       IdleHook idle)
    : port_(port),
      waits_(waits),
      settings_(settings),
      console_(console),
      idle_(std::move(idle)) {}

void TncControl::TncSend(std::uint8_t port, std::string_view text) {
  for (char c : text) port_.SerialWrite(port, static_cast<std::uint8_t>(c));
}

void TncControl::TncKissOff(std::uint8_t port) { TncSend(port, kKissExitFrame); }

void TncControl::Idle() {
  console_.Flush();
  if (idle_) {
    idle_();
  } else {
    waits_.SleepSlice();
  }
}

bool TncControl::TncWaitPrompt(std::uint8_t port) {
  PromptMatcher matcher;
  bool promptSeen = false;
  waits_.DeadlineStart(kPromptWaitSeconds);
  for (;;) {
    // Checked on every pass, so a stream of text without a prompt ends too.
    if (!promptSeen && waits_.DeadlineReached()) {
      console_.WriteLine(kNoPromptMessage);
      return false;
    }
    if (port_.SerialReady(port)) {
      if (matcher.Feed(port_.SerialRead(port))) promptSeen = true;
    } else if (promptSeen) {
      return true;
    } else {
      Idle();
    }
  }
}

void TncControl::TncShowPending(std::uint8_t port) {
  int idle = 0;
  for (;;) {
    if (port_.SerialReady(port)) {
      ShowReceived(console_, port_.SerialRead(port));
    } else if (idle == kShowPendingIdlePolls) {
      console_.Flush();
      return;
    } else {
      ++idle;
    }
  }
}

void TncControl::TncDrain(std::uint8_t port) {
  for (int pass = 0; pass < kDrainPolls; ++pass) {
    while (port_.SerialReady(port)) port_.SerialRead(port);
  }
}

void TncControl::CallCommandMode(std::uint8_t port) {
  if (config::FlagOn(settings_.StartSendBreak)) {
    port_.SerialBreak(port);
  } else {
    TncSend(port, kCommandModeCall);
  }
}

void TncControl::TncStartUp(std::uint8_t port) {
  if (config::FlagOn(settings_.StartKissOff)) {
    TncKissOff(port);
    waits_.WaitSeconds(kPauseSeconds);
  }
  if (config::FlagOn(settings_.StartSendBreak)) {
    port_.SerialBreak(port);
    waits_.WaitSeconds(kPauseSeconds);
  }
  TncShowPending(port);
  if (config::FlagOn(settings_.StartParamSet)) {
    CallCommandMode(port);
    if (TncWaitPrompt(port)) {
      for (const config::StartParamLine& line : settings_.StartParamLines) {
        if (line == config::kStartParamEnd) break;
        TncSend(port, line.View());
        port_.SerialWrite(port, kCr);
      }
      waits_.WaitSeconds(kPauseSeconds);
      TncShowPending(port);
      TncDrain(port);
    } else {
      console_.WriteLine(kStartUpNotSent);
    }
  }
  TncSend(port, kCommandModeCall);
}

bool TncControl::SendAfterPrompts(std::uint8_t port, std::string_view first,
                                  std::string_view second) {
  bool prompts = TncWaitPrompt(port);
  TncSend(port, first);
  prompts = TncWaitPrompt(port) && prompts;
  TncSend(port, second);
  return prompts;
}

bool TncControl::DrainSeeingInit(std::uint8_t port) {
  bool init = false;
  std::uint8_t last = 0;
  for (int pass = 0; pass < kDrainPolls; ++pass) {
    while (port_.SerialReady(port)) {
      const std::uint8_t c = port_.SerialRead(port);
      if (last == kYappEnq && c == kYappInit) init = true;
      last = c;
    }
  }
  if (init || last != kYappEnq) return init;
  // The drain ended between the two bytes of an SI: its second byte is near.
  waits_.DeadlineStart(kSplitInitSeconds);
  while (!port_.SerialReady(port)) {
    if (waits_.DeadlineReached()) return false;
    Idle();
  }
  if (port_.SerialRead(port) == kYappInit) return true;
  return false;
}

bool TncControl::TncEnterTransparent(std::uint8_t port, bool* yappInit) {
  if (yappInit != nullptr) *yappInit = false;
  CallCommandMode(port);
  waits_.WaitSeconds(kPauseSeconds);
  // A TNC that gives no prompt may already pass everything to a remote
  // station: the next command would go there as text.
  if (!TncWaitPrompt(port)) return false;
  TncSend(port, kTransparentOnFirst);
  if (!TncWaitPrompt(port)) return false;
  TncSend(port, kTransparentOnSecond);
  waits_.WaitSeconds(kPauseSeconds);
  // A sender that starts at once has its SI in the TNC's answer.
  const bool init = DrainSeeingInit(port);
  if (yappInit != nullptr) *yappInit = init;
  return true;
}

bool TncControl::TncLeaveTransparent(std::uint8_t port) {
  if (config::FlagOn(settings_.StartSendBreak)) {
    TncDrain(port);
    port_.SerialBreak(port);
    waits_.WaitSeconds(kPauseSeconds);
  } else {
    // The TNC takes the three Ctrl-C as its escape only after quiet guard
    // times on both sides.
    waits_.WaitSeconds(kGuardBeforeEscapeSeconds);
    TncDrain(port);
    TncSend(port, kTransparentEscape);
    waits_.WaitSeconds(kGuardAfterEscapeSeconds);
  }
  const bool prompts = SendAfterPrompts(port, kTransparentOffFirst, kTransparentOffSecond);
  waits_.WaitSeconds(kConverseSettleSeconds);
  TncDrain(port);
  return prompts;
}

}  // namespace terminal
