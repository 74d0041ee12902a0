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
                                  const config::ConfigPlaces& places,
                                  config::TerminalSettings& settings, crtx::Console& console,
                                  config::ConfigSearch& search) {
  search = config::FindConfigFile(SelectorConfigName(args), places);
  const config::ConfigResult result = search.Found()
                                          ? config::ReadSelectorKeys(search.path, settings)
                                          : config::ConfigResult::kNotFound;
  if (result == config::ConfigResult::kNotFound) {
    console.WriteLine(config::kConfigNotFoundMessage);
    console.Flush();
  }
  return result;
}

}  // namespace fileselect
