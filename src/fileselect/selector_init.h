// The file selector's start-up: it reads its five keys from the configuration
// file before the main program runs, and chooses the file's name itself.
#pragma once

#include <span>
#include <string_view>

#include "platform/crtx/console.h"
#include "config/config_search.h"
#include "config/configuration.h"
#include "config/terminal_settings.h"

namespace fileselect {

// Compared exactly as typed: unlike the main program, the selector does not
// turn arguments into capitals.
inline constexpr std::string_view kDriverOption = "-KELDRA";

// "KELDRA.CFG" when one of the arguments is exactly "-KELDRA", else "VEXAL.CFG".
std::string_view SelectorConfigName(std::span<const std::string_view> args);

// Finds the selector's file along the places and reads its keys into
// settings; search tells where it looked. A missing file writes the
// not-found message as a line and answers kNotFound; the caller then ends the
// program with kConfigNotFoundExitCode.
config::ConfigResult SelectorInit(std::span<const std::string_view> args,
                                  const config::ConfigPlaces& places,
                                  config::TerminalSettings& settings, crtx::Console& console,
                                  config::ConfigSearch& search);

}  // namespace fileselect
