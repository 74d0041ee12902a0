// What the tests of the FILE and YAPP menus share: the TNC that answers the
// mode changes, the keys that pick a listed file, the ways out of a menu.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "fileselect/file_select.h"
#include "platform/dos/drives.h"
#include "serial/serial_port.h"
#include "terminal/file_menu.h"
#include "terminal/program_fakes.h"
#include "config/terminal_settings.h"
#include "terminal/tnc_control.h"
#include "yapp/clock_waits.h"

namespace terminal::tests {

inline int Count(const std::string& haystack, std::string_view needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The TNC answers each command-mode call and command with its prompt.
inline void AnswerTncModeChanges(ProgramFakes& fakes) {
  for (std::string_view after : {kCommandModeCall, kTransparentOnFirst, kTransparentEscape,
                                 std::string_view("CP OFF\r")}) {
    fakes.peer.Reply(0, after, kTncPrompt);
  }
}

// Keys that move the selector's highlight (right, Ctrl+D) to name and choose it.
inline std::string PickKeys(const fileselect::FileSelector& selector, std::string_view name) {
  std::string keys;
  for (int i = selector.Position().I;
       i <= fileselect::kCells && !(selector.Table().Cell(i).Name == name); ++i) {
    keys += "\x04";
  }
  return keys + "\r";
}

// Typed lines, and what the menu must have done with them.
struct WaysOutCase {
  std::string typed;
  bool stayAfter;  // StayInCommand on return: back at the command prompt
  int prompts;
  int notCommand;
};
inline const WaysOutCase kWaysOutCases[] = {
    {"T\r", false, 1, 0},
    {"t\r", false, 1, 0},
    {"C\r", true, 1, 0},
    {"T \r\rD\rx\rc\r", true, 5, 4},
    {"H\rC\r", true, 2, 0},
};

// A menu on fakes in a directory of its own. The derived fixture makes the
// menu and runs it in RunMenu.
class MenuTest : public ::testing::Test {
 protected:
  explicit MenuTest(std::string_view prompt, bool tncAnswers = true) : prompt_(prompt) {
    if (tncAnswers) AnswerTncModeChanges(fakes);
    // A menu still open after the typed lines is left with "C"; the first
    // other wait (the selector's) gets the keys the test chose for it.
    fakes.device.OnWait([this](crtx::FakeConsoleDevice& d) {
      if (d.Output().ends_with(prompt_)) {
        d.Type("C\r");
      } else if (atSelector) {
        auto keys = std::move(atSelector);
        atSelector = nullptr;
        d.Type(keys());
      }
    });
  }
  virtual void RunMenu() = 0;

  // Keys that move the selector's highlight to name and choose it.
  std::string Pick(std::string_view name) const { return PickKeys(selector, name); }
  // The menu on the typed lines; the screen it wrote.
  std::string Menu(std::string_view typed) {
    fakes.device.Type(typed);
    stay = true;
    RunMenu();
    return fakes.Screen();
  }
  std::string Sent() const { return fakes.peer.Sent(0); }
  std::string Dir(std::string_view rel) const { return (tmp.Path() / rel).string(); }

  // Each of kWaysOutCases: the free space first, then the prompt; the menu
  // ends as the case says, having refused what it should.
  void ExpectWaysOut() {
    for (const WaysOutCase& c : kWaysOutCases) {
      fakes.device.ClearOutput();
      const std::string screen = Menu(c.typed);
      EXPECT_EQ(stay, c.stayAfter) << c.typed;
      EXPECT_EQ(Count(screen, prompt_), c.prompts) << c.typed;
      EXPECT_EQ(Count(screen, kFileNotCommand), c.notCommand) << c.typed;
      std::smatch freeSpace;
      ASSERT_TRUE(std::regex_search(screen, freeSpace, std::regex("^\r\n[0-9]+ Kbyte Free\\.\r\n\r\n")))
          << screen.substr(0, 40);
      EXPECT_EQ(screen.substr(freeSpace.length(), prompt_.size()), prompt_);
    }
  }

  ProgramFakes fakes;
  TempCwd tmp;
  dos::Drives drives;
  config::TerminalSettings settings;
  serial::SerialPort serial{fakes.peer};
  yapp::ClockWaits waits{fakes.clock};
  TncControl tnc{serial, waits, settings, fakes.console};
  std::uint8_t activePort = 0;
  bool stay = false;
  std::function<std::string()> atSelector;
  fileselect::FileSelector selector{fakes.console, drives};

 private:
  std::string_view prompt_;
};

}  // namespace terminal::tests
