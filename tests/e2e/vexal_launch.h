// How the end-to-end tests start the terminal: in a directory of their own,
// with the line table pointing at the test's TNC and nothing inherited that
// would pick another serial service.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/screen_harness.h"

namespace e2e {

inline constexpr std::string_view kBanner =
    "ORVANE Mini Terminal Ver. 1.14 with DynaBook or MSDOS machine. (i8086)";
inline constexpr std::string_view kHitEsc = "   Hit [ESC] Key to Command !!!!!   ";
inline constexpr std::string_view kCommandPrompt = "CMD : Q,T,F,Y,M,Help >";
inline constexpr std::string_view kYappPrompt = "YAPP: U,D,C,T,Help >";
inline constexpr std::string_view kEndText = "ORVANE Terminal end...";
// What the terminal sends to call the TNC's command mode.
inline constexpr std::string_view kCommandCall = "\x03\r";

// A configuration that sets nothing: every key keeps its default.
inline std::string EmptyConfiguration() { return DosText({"# nothing set"}); }

inline Launch VexalLaunch(const TempDir& dir, std::vector<std::string> args,
                          std::string comlines) {
  Launch launch;
  launch.program = VEXAL_BIN;
  launch.args = std::move(args);
  launch.cwd = dir.Path();
  // The user's own configuration directory is not looked in.
  launch.env = {"COMLINES=" + comlines, "INT14", "COMSPEC", "XDG_CONFIG_HOME=" + dir.File("xdg")};
#ifdef TNCSIM_BIN
  launch.env.push_back(std::string("VEXAL_TNCSIM=") + TNCSIM_BIN);
#endif
  return launch;
}

// ESC, then Y and Enter at command mode's prompt: the YAPP menu.
inline void OpenYappMenu(ScreenSession& screen) {
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("Y\r");
  ASSERT_TRUE(screen.WaitForText(kYappPrompt));
}

// ESC, then Q and Enter at command mode's prompt, and the program ends.
inline void QuitFromCommandMode(ScreenSession& screen) {
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("q\r");
  ASSERT_TRUE(screen.WaitForExit());
}

}  // namespace e2e
