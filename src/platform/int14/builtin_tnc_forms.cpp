// The built-in TNC's line forms: the TNC core in front of a KISS TNC (on a
// serial device or a modem program's KISS TCP port), with our AX.25 link, or
// in front of a modem program's AGW port, with the program's own link; or
// with our link over UDP to a node (AXUDP).
#include "common/version.h"
#include "platform/int14/agw_radio.h"
#include "platform/int14/axudp_radio.h"
#include "platform/int14/builtin_tnc_endpoint.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/kiss_radio.h"
#include "tnc/tnc.h"

namespace int14 {

namespace {

// The TNC's sign-on: what the user meets is this suite's own TNC, in front
// of a real radio.
vexal::Text<64> Banner() {
  vexal::Text<64> banner{"VEXAL built-in TNC "};
  banner.Append(vexal::kSuiteVersion);
  return banner;
}

template <typename Radio>
std::unique_ptr<Endpoint> MakeBuiltIn(std::unique_ptr<Endpoint> line, std::uint8_t radioPort) {
  if (!line) return nullptr;
  auto endpoint = std::make_unique<BuiltInTncEndpoint<tnc::Tnc, Radio>>(std::move(line), radioPort);
  endpoint->Core().SetBanner(Banner().View());
  return endpoint;
}

}  // namespace

std::unique_ptr<Endpoint> MakeKissEndpoint(std::unique_ptr<Endpoint> line, std::uint8_t radioPort) {
  return MakeBuiltIn<KissRadio>(std::move(line), radioPort);
}

std::unique_ptr<Endpoint> MakeAgwEndpoint(std::unique_ptr<Endpoint> line, std::uint8_t radioPort) {
  return MakeBuiltIn<AgwRadio>(std::move(line), radioPort);
}

std::unique_ptr<Endpoint> MakeAxudpEndpoint(std::unique_ptr<Endpoint> line) {
  return MakeBuiltIn<AxudpRadio>(std::move(line), 0);
}

}  // namespace int14
