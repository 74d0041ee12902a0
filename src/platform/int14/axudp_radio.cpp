#include "platform/int14/axudp_radio.h"

namespace int14 {

bool AxudpRadio::Take(const tnc::RadioRequest& request, ax25::Micros now) {
  if (request.kind != tnc::RadioRequestKind::kSetParameters) return kiss_.Take(request, now);
  settings_ = request;
  settings_.parameters.respTime = kNoAirtimeRespTime;
  settings_.parameters.bitRate = 0;  // no airtime: T2 and T1 need not wait for the channel
  return kiss_.Take(settings_, now);
}

}  // namespace int14
