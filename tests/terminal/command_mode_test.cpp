#include "terminal/command_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "terminal/program_fakes.h"

namespace terminal {
namespace {

using tests::ProgramFakes;
using tests::TempCwd;

constexpr std::string_view kClear = "\x1b[2J";

std::size_t Count(const std::string& s, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

class CommandModeTest : public ::testing::Test {
 protected:
  CommandModeTest() {
    config::ApplyKeyDefaults(app.settings);
    fakes.console.SetBreakCheck(false);
  }

  // Command mode on the typed lines; the screen written after the prompt
  // first appeared is kept in afterPrompt.
  bool Run(std::string_view lines) {
    fakes.device.Type(lines);
    const bool quit = app.command.Run();
    screen = fakes.Screen();
    const std::size_t at = screen.find(kCommandPrompt);
    afterPrompt = at == std::string::npos ? "" : screen.substr(at);
    return quit;
  }

  ProgramFakes fakes;
  Vexal app{fakes.platform};
  std::string screen;
  std::string afterPrompt;
};

struct CommandCase {
  const char* lines;
  bool quit;
  int prompts;
  const char* shows;  // a text the screen must show after the first prompt
  bool redraw;
};

TEST_F(CommandModeTest, CommandTable) {
  const CommandCase cases[] = {
      {"q\r", true, 1, "", false},
      {"Quit now\r", true, 1, "", false},
      {"t\r", false, 1, "", true},
      {"\rt\r", false, 2, "Not command ...\r\n", true},
      {"x\rt\r", false, 2, "Not command ...\r\n", true},
      {"f\ry\rt\r", false, 3, "Not command ...\r\nCMD", true},
      {"help me\rq\r", true, 2, "[H]elp      => Help Message.\r\n", false},
      {"a\rq\r", true, 2, "About ......\r\n", false},
      // ESC or Ctrl-C on the empty line: back to the terminal, as "t".
      {"\x1b", false, 1, "", true},
      {"\x03", false, 1, "", true},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.lines);
    // Command mode on its own: no menu is wired to "F" or "Y".
    ProgramFakes f;
    ScrollBack scrollBack;
    config::TerminalSettings settings;
    config::ApplyKeyDefaults(settings);
    CaptureFile capture;
    CommandMode command(f.console, scrollBack, settings, capture);
    // As in the terminal: Ctrl-C is a key, not the end of the program.
    f.console.SetBreakCheck(false);
    f.device.Type(c.lines);
    EXPECT_EQ(command.Run(), c.quit);
    const std::string out = f.Screen();
    const std::string after = out.substr(out.find(kCommandPrompt));
    EXPECT_EQ(Count(out, kCommandPrompt), static_cast<std::size_t>(c.prompts));
    EXPECT_NE(after.find(c.shows), std::string::npos);
    EXPECT_EQ(after.find(kClear) != std::string::npos, c.redraw);
    EXPECT_EQ(f.device.Pending(), 0u);
  }
}

// With the program's modules "F" opens the FILE menu, whose "T" goes
// straight back to the terminal.
TEST_F(CommandModeTest, FileMenuIsWiredToF) {
  const CommandCase cases[] = {
      {"f\rt\r", false, 1, "FILE: U,D,C,T,Help >", true},
      {"f\rc\rt\r", false, 2, "FILE: U,D,C,T,Help >", true},
      // ESC or Ctrl-C on the empty FILE line: back to the terminal, as "t".
      {"f\r\x1b", false, 1, "FILE: U,D,C,T,Help >", true},
      {"f\r\x03", false, 1, "FILE: U,D,C,T,Help >", true},
      {"y\r\x1b", false, 1, "YAPP: U,D,C,T,Help >", true},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.lines);
    ProgramFakes f;
    Vexal a{f.platform};
    config::ApplyKeyDefaults(a.settings);
    f.console.SetBreakCheck(false);
    f.device.Type(c.lines);
    EXPECT_EQ(a.command.Run(), c.quit);
    const std::string out = f.Screen();
    const std::string after = out.substr(out.find(kCommandPrompt));
    EXPECT_EQ(Count(out, kCommandPrompt), static_cast<std::size_t>(c.prompts));
    EXPECT_NE(after.find(c.shows), std::string::npos);
    EXPECT_EQ(after.find(kClear) != std::string::npos, c.redraw);
  }
}

TEST_F(CommandModeTest, OpensWithClearAndCaptureStatus) {
  Run("q\r");
  EXPECT_EQ(screen.substr(0, screen.find(kCommandPrompt)),
            "\r\n\x1b[2J\x1b[H\r\nNot Download ...\r\n");

  // The size counts what the file held and what waits in the buffer.
  TempCwd dir;
  dir.WriteFile("LOG.TXT", "before\r\n");
  ASSERT_TRUE(app.capture.Stream.Append("LOG.TXT"));
  ASSERT_TRUE(app.capture.Stream.Write("abc"));
  app.capture.Open = true;
  app.capture.Name.Assign("LOG.TXT");
  fakes.device.ClearOutput();
  Run("q\r");
  EXPECT_EQ(screen.substr(0, screen.find(kCommandPrompt)),
            "\r\n\x1b[2J\x1b[H\r\nNow Downloading !!!\r\nDownload file name is : LOG.TXT\r\n"
            "Download file size is : 11 bytes\r\n");
  CaptureClose(app.capture);
}

TEST_F(CommandModeTest, HelpShowsTheConfiguredKeys) {
  app.settings.BreakKey = 2;
  app.settings.KissOffKey = 11;
  Run("h\rq\r");
  EXPECT_NE(afterPrompt.find("\r\n\r\n"
                             "Ctrl+E      => Scroll Up.\r\n"
                             "Ctrl+X      => Scroll Down.\r\n"
                             "Ctrl+W      => Page Up.\r\n"
                             "Ctrl+Z      => Page Down.\r\n"
                             "Ctrl+B      => Send Break.\r\n"
                             "Ctrl+K      => Kiss Off.\r\n"
                             "\r\n"),
            std::string::npos);
  EXPECT_EQ(afterPrompt.find("[A]"), std::string::npos);
}

TEST_F(CommandModeTest, TransferHelpNamesTheKind) {
  TransferHelp(fakes.console, "Binary");
  EXPECT_EQ(fakes.Screen(),
            "\r\n"
            "[U FileName]    => Binary File Up Load.\r\n"
            "[D FileName]    => Binary File Down Load.\r\n"
            "[C]ommand       => Return to Command.\r\n"
            "[T]erminal      => Return to Terminal Mode.\r\n"
            "[H]elp          => Help Message.\r\n"
            "\r\n");
}

TEST_F(CommandModeTest, MenuThatClearsStayInCommandReturnsWithoutAnotherPrompt) {
  app.command.SetFileMenu([] {});
  app.command.SetYappMenu([this] { app.command.StayInCommand = false; });
  EXPECT_FALSE(Run("f\ry\r"));
  EXPECT_EQ(Count(screen, kCommandPrompt), 2u);
  EXPECT_EQ(afterPrompt.find("Not command"), std::string::npos);
  EXPECT_NE(afterPrompt.find(kClear), std::string::npos);
}

TEST_F(CommandModeTest, ShellRunsComspecWithTheTtyHandedOver) {
  TempCwd dir;
  const auto script = dir.Path() / "shell.sh";
  dir.WriteFile("shell.sh", "#!/bin/sh\necho \"args:$#\" > ran.txt\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* previous = std::getenv("COMSPEC");
  const std::string saved = previous ? previous : "";
  setenv("COMSPEC", script.c_str(), 1);

  EXPECT_TRUE(Run("m\rq\r"));

  if (previous) setenv("COMSPEC", saved.c_str(), 1); else unsetenv("COMSPEC");
  EXPECT_EQ(dir.ReadFile("ran.txt"), "args:0\n");
  EXPECT_EQ(fakes.device.ReleaseCount(), 1);
  EXPECT_FALSE(fakes.device.Released());
  EXPECT_EQ(Count(screen, kCommandPrompt), 2u);
}

TEST_F(CommandModeTest, ShellThatCannotStartBringsThePromptBack) {
  const char* previous = std::getenv("COMSPEC");
  const std::string saved = previous ? previous : "";
  setenv("COMSPEC", "/nonexistent/shell", 1);
  EXPECT_TRUE(Run("M\rq\r"));
  if (previous) setenv("COMSPEC", saved.c_str(), 1); else unsetenv("COMSPEC");
  EXPECT_EQ(Count(screen, kCommandPrompt), 2u);
  EXPECT_FALSE(fakes.device.Released());
}

}  // namespace
}  // namespace terminal
