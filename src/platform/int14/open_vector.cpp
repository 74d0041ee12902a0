// The vector: which service a program's serial calls reach.
#include <poll.h>

#include "platform/int14/com_lines.h"
#include "platform/int14/int14.h"
#include "platform/int14/resident_service.h"
#include "platform/int14/unix_client.h"

namespace int14 {

namespace {

// What a program meets when INT14 names a service this build cannot reach:
// no port is served, and the other calls do nothing.
class NoService final : public Int14 {
 public:
  std::uint16_t Call(std::uint8_t, std::uint8_t, std::uint16_t) override { return 0; }
  void WaitInput(int extraFd, int timeoutMs) override {
    pollfd p[2] = {{extraFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    poll(p, 2, timeoutMs);
  }
};

}  // namespace

std::unique_ptr<Int14> OpenVector(const char* int14Env, const char* comlinesEnv) {
  return OpenVector(int14Env, ParseComLines(comlinesEnv));
}

std::unique_ptr<Int14> OpenVector(const char* int14Env, const ComLines& lines) {
  if (int14Env == nullptr || int14Env[0] == '\0') return std::make_unique<ResidentService>(lines);
  const std::string_view value = int14Env;
  if (value.starts_with(kUnixPrefix) && value.size() > kUnixPrefix.size()) {
    return std::make_unique<UnixClient>(std::string(value.substr(kUnixPrefix.size())));
  }
  return std::make_unique<NoService>();
}

}  // namespace int14
