// Call signs and digipeater paths as the TNC's commands take them:
// "W1AW-1", "C W1AW-1 V RELAY,WIDE2-2".
#pragma once

#include <string_view>

#include "tnc/radio_side.h"

namespace tnc {

// 1 to 6 capitals or digits, optionally "-" and an SSID 0..15: an AX.25
// address (ax25::ParseAddress) written in capitals.
bool ValidCall(std::string_view call);

// A call, then optionally "V" or "VIA" and up to eight digipeaters separated
// by blanks or commas (the text is in capitals already). False when a call is
// not valid, "VIA" has no digipeater, or there are too many.
bool ParseCallAndPath(std::string_view text, CallText& call, DigipeaterPath& path);

// "CALL VIA D1,D2" (no "VIA" part without digipeaters).
vexal::Text<96> CallAndPathText(const CallText& call, const DigipeaterPath& path);

}  // namespace tnc
