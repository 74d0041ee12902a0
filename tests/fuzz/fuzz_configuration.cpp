// Any bytes as a configuration file: both readers end, and the start-up
// command table always keeps an end mark within its 11 entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/configuration.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/fuzz_configuration_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  config::TerminalSettings settings;
  config::ApplyKeyDefaults(settings);
  if (config::ReadSelectorKeys(FilePath(), settings) != config::ConfigResult::kRead) abort();
  if (config::ReadConfiguration(FilePath(), settings) != config::ConfigResult::kRead) abort();
  bool ended = false;
  for (const config::StartParamLine& line : settings.StartParamLines) {
    if (line == config::kStartParamEnd) ended = true;
  }
  if (!ended) abort();
  return 0;
}
