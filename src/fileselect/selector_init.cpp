#include "fileselect/selector_init.h"

namespace fileselect {

std::string_view SelectorConfigName(std::span<const std::string_view> args) {
  std::string_view name = terminal::kConfigFileName;
  for (std::string_view arg : args) {
    if (arg == kDriverOption) name = terminal::kDriverConfigFileName;
  }
  return name;
}

terminal::ConfigResult SelectorInit(std::span<const std::string_view> args,
                                    terminal::TerminalSettings& settings, crtx::Console& console) {
  const terminal::ConfigResult result =
      terminal::ReadSelectorKeys(SelectorConfigName(args), settings);
  if (result == terminal::ConfigResult::kNotFound) {
    console.WriteLine(terminal::kConfigNotFoundMessage);
    console.Flush();
  }
  return result;
}

}  // namespace fileselect
