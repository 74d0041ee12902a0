#include "terminal/line_watch.h"

#include "common/text.h"

namespace terminal {

LineWatch::LineWatch(crtx::Console& console, int14::Int14& service, crtx::ExitRoutine& exits,
                     const std::uint8_t& activePort)
    : console_(console), service_(service), exits_(exits), activePort_(activePort) {}

bool LineWatch::Check() {
  const int14::LineState state = service_.State(activePort_);
  if (state.serviceGone) {
    console_.LineEnd();
    console_.WriteLine(kServiceGoneNotice);
    console_.Flush();
    exits_.Exit(kServiceGoneExitCode);
  }
  // A loss between two looks is said too, even when the line is back by now.
  const bool lostSince = state.losses != losses_;
  losses_ = state.losses;
  if ((lostSince || !state.up) && !down_) {
    down_ = true;
    keysSaid_ = false;
    Notice(kLineLostNotice, state, true);
  }
  if (state.up && down_) {
    down_ = false;
    Notice(kLineBackNotice, state, false);
  }
  return state.up;
}

void LineWatch::KeyNotSent() {
  if (keysSaid_) return;
  keysSaid_ = true;
  console_.LineEnd();
  console_.WriteLine(kKeysNotSentNotice);
}

void LineWatch::Notice(std::string_view what, const int14::LineState& state, bool withReason) {
  console_.LineEnd();
  console_.Write(what);
  console_.Write(vexal::Text<8>::FromNumber(activePort_ + 1));
  if (!state.endpoint.empty()) {
    console_.Write(" (");
    console_.Write(state.endpoint);
    console_.Write(")");
  }
  if (withReason && !state.reason.empty()) {
    console_.Write(": ");
    // A child program's own words: outside text, through the display path.
    console_.Show(state.reason);
    console_.ShowEnd();
  }
  console_.LineEnd();
  console_.Flush();
}

}  // namespace terminal
