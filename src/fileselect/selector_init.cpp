#include "fileselect/selector_init.h"

namespace fileselect {

std::string_view SelectorConfigName(std::span<const std::string_view> args) {
  std::string_view name = config::kConfigFileName;
  for (std::string_view arg : args) {
    if (arg == kDriverOption) name = config::kDriverConfigFileName;
  }
  return name;
}

config::ConfigResult SelectorInit(std::span<const std::string_view> args,
                                    config::TerminalSettings& settings, crtx::Console& console) {
  const config::ConfigResult result =
      config::ReadSelectorKeys(SelectorConfigName(args), settings);
  if (result == config::ConfigResult::kNotFound) {
    console.WriteLine(config::kConfigNotFoundMessage);
    console.Flush();
  }
  return result;
}

}  // namespace fileselect
