#include "terminal/command_mode.h"

#include <array>
#include <cstdint>

#include "platform/dos/interpreter.h"

namespace terminal {
namespace {

constexpr std::array<std::string_view, 6> kHelpLines = {
    "[Q]uit      => Terminal End.",
    "[T]erminal  => Return Terminal.",
    "[F]ile      => Text File Up, Down Load.",
    "[Y]app      => Yapp Binary File Up, Down Load.",
    "[M]sdos     => MsDos Command Line.",
    "[H]elp      => Help Message.",
};

constexpr std::string_view kKeyPrefix = "Ctrl+";
constexpr std::string_view kScrollUpText = "      => Scroll Up.";
constexpr std::string_view kScrollDownText = "      => Scroll Down.";
constexpr std::string_view kPageUpText = "      => Page Up.";
constexpr std::string_view kPageDownText = "      => Page Down.";
constexpr std::string_view kBreakText = "      => Send Break.";
constexpr std::string_view kKissOffText = "      => Kiss Off.";

constexpr std::string_view kUploadHelp = "[U FileName]    => ";
constexpr std::string_view kUploadHelpEnd = " File Up Load.";
constexpr std::string_view kDownloadHelp = "[D FileName]    => ";
constexpr std::string_view kDownloadHelpEnd = " File Down Load.";
constexpr std::string_view kCommandHelp = "[C]ommand       => Return to Command.";
constexpr std::string_view kTerminalHelp = "[T]erminal      => Return to Terminal Mode.";
constexpr std::string_view kMenuHelpHelp = "[H]elp          => Help Message.";

constexpr std::string_view kAboutTitle = "About ......";
constexpr std::array<std::string_view, 3> kAboutCredits = {
    "Terminal : VEXAL, packet-radio terminal for TNC-2 style TNCs, host edition.",
    "YAPP     : the YAPP protocol for binary files over a packet-radio link.",
    "Screen   : CRTX, the ANSI X3.64 console kit of this terminal.",
};

void KeyLine(crtx::Console& console, std::uint8_t key, std::string_view text) {
  console.Write(kKeyPrefix);
  console.Put(static_cast<std::uint8_t>(key + config::kCtrlLetterOffset));
  console.WriteLine(text);
}

}  // namespace

void ShowCaptureStatus(crtx::Console& console, const CaptureFile& capture) {
  console.LineEnd();
  if (capture.Open) {
    console.WriteLine(kNowDownloading);
    console.Write(kDownloadFileName);
    console.WriteLine(capture.Name.View());
    console.Write(kDownloadFileSize);
    console.Write(vexal::Text<24>::FromNumber(capture.Stream.Position()));
    console.Write(kDownloadFileSizeUnit);
  } else {
    console.Write(kNotDownload);
  }
  // The status ends its own line; the prompt follows right under it.
  console.LineEnd();
}

void ShowHelp(crtx::Console& console, const config::TerminalSettings& settings) {
  console.LineEnd();
  for (std::string_view line : kHelpLines) console.WriteLine(line);
  console.LineEnd();
  KeyLine(console, settings.ScrollUpKey, kScrollUpText);
  KeyLine(console, settings.ScrollDownKey, kScrollDownText);
  KeyLine(console, settings.PageUpKey, kPageUpText);
  KeyLine(console, settings.PageDownKey, kPageDownText);
  KeyLine(console, settings.BreakKey, kBreakText);
  KeyLine(console, settings.KissOffKey, kKissOffText);
  console.LineEnd();
}

void ShowAbout(crtx::Console& console) {
  console.LineEnd();
  console.WriteLine(kAboutTitle);
  for (std::string_view line : kAboutCredits) console.WriteLine(line);
  console.LineEnd();
}

void TransferHelp(crtx::Console& console, std::string_view kind) {
  console.LineEnd();
  console.Write(kUploadHelp);
  console.Write(kind);
  console.WriteLine(kUploadHelpEnd);
  console.Write(kDownloadHelp);
  console.Write(kind);
  console.WriteLine(kDownloadHelpEnd);
  console.WriteLine(kCommandHelp);
  console.WriteLine(kTerminalHelp);
  console.WriteLine(kMenuHelpHelp);
  console.LineEnd();
}

CommandMode::CommandMode(crtx::Console& console, ScrollBack& scrollBack,
                         const config::TerminalSettings& settings, const CaptureFile& capture)
    : console_(console), scrollBack_(scrollBack), settings_(settings), capture_(capture) {}


bool CommandMode::Run() {
  // Its lines and prompts are not drawn again after a stop; the terminal's
  // screen is not drawn over them either.
  const crtx::ScreenView lines{};
  const crtx::ViewScope showing(console_, lines);
  console_.LineEnd();
  StayInCommand = true;
  console_.ScreenClear();
  ShowCaptureStatus(console_, capture_);
  while (StayInCommand) {
    console_.Write(kCommandPrompt);
    // ESC or Ctrl-C on the empty line goes back as "T" does.
    const bool typed = console_.ReadPromptLine(line_);
    const std::uint8_t command =
        !typed ? 'T' : line_.Empty() ? ' ' : vexal::Text255::UpperByte(line_[0]);
    switch (command) {
      case 'Q':
        return true;
      case 'T':
        StayInCommand = false;
        break;
      case 'F':
        RunMenu(fileMenu_);
        break;
      case 'Y':
        RunMenu(yappMenu_);
        break;
      case 'M':
        DosShell();
        break;
      case 'H':
        ShowHelp(console_, settings_);
        break;
      case 'A':
        ShowAbout(console_);
        break;
      default:
        console_.WriteLine(kNotCommand);
        break;
    }
  }
  scrollBack_.ScrollBackRedraw(console_, settings_);
  return false;
}

void CommandMode::RunMenu(const MenuHook& menu) {
  if (!menu) {
    console_.WriteLine(kNotCommand);
    return;
  }
  menu();
}

void CommandMode::DosShell() {
  // The shell gets the tty in the mode it had before the program started; a
  // shell that cannot be started just brings the prompt back.
  console_.Flush();
  console_.Release();
  dos::RunInterpreter("");
  console_.Acquire();
}

}  // namespace terminal
