#include "platform/int14/axudp_radio.h"

namespace int14 {

bool AxudpRadio::Take(const tnc::RadioRequest& request, ax25::Micros now) {
  if (request.kind != tnc::RadioRequestKind::kSetParameters) return kiss_.Take(request, now);
  settings_ = request;
  settings_.parameters.respTimeTicks = kNoAirtimeRespTicks;
  return kiss_.Take(settings_, now);
}

}  // namespace int14
