#include "config/terminal_settings.h"

namespace config {

namespace {

constexpr std::uint8_t kDefaultScreenLineSize = 25;
constexpr std::uint8_t kDefaultPageUpKey = 23;    // Ctrl+W
constexpr std::uint8_t kDefaultPageDownKey = 26;  // Ctrl+Z
constexpr std::uint8_t kDefaultScrollUpKey = 5;   // Ctrl+E
constexpr std::uint8_t kDefaultScrollDownKey = 24;  // Ctrl+X

}  // namespace

void ApplyKeyDefaults(TerminalSettings& settings) {
  settings.ScreenLineSize = kDefaultScreenLineSize;
  settings.PageUpKey = kDefaultPageUpKey;
  settings.PageDownKey = kDefaultPageDownKey;
  settings.ScrollUpKey = kDefaultScrollUpKey;
  settings.ScrollDownKey = kDefaultScrollDownKey;
}

}  // namespace config
