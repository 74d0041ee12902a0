#include "terminal/startup.h"

#include <memory>
#include <string>

#include "common/text.h"
#include "fileselect/selector_init.h"
#include "config/configuration.h"

namespace terminal {
namespace {

// Waits pause on the clock alone: show what is written before the pause, and
// let SIGTERM end the program meanwhile.
void WaitPoll(Platform& host) {
  host.screen.Flush();
  host.exits.CheckSignals();
}


void ScanOptions(std::span<const std::string_view> args, Vexal& app) {
  for (std::string_view arg : args) {
    const vexal::Text255 option = vexal::Text255(arg).Upper();
    if (option == kOptionFunctionLineOff) app.FunctionLineOff = true;
    if (option == kOptionMailbox || option == kOptionMailboxLog) app.MailboxMode = true;
    if (option == kOptionDriver) {
      app.configName = config::kDriverConfigFileName;
      app.underDriver = true;
    }
  }
}

// The chosen set, else the machine's: CP932 on the PC-98 under the driver,
// auto elsewhere. The option parser has checked the name.
void SetDisplayCharset(Vexal& app) {
  crtx::Charset charset = app.underDriver ? crtx::Charset::kCp932 : crtx::Charset::kAuto;
  if (!app.options.charset.empty()) crtx::CharsetFromName(app.options.charset, charset);
  app.host.screen.SetCharset(charset, app.host.consoleCodeset);
}

void ShowBanner(crtx::Console& console) {
  console.ScreenClear();
  console.WriteLine(kBanner);
  console.WriteLine(kBannerCredit);
  console.LineEnd();
  console.ScreenReverse(true);
  console.WriteLine(kHitEscLine);
  console.ScreenReverse(false);
  console.LineEnd();
}

// The typed port number N (low 8 bits of the number; not a number is 0).
std::uint8_t PortNumberOf(std::string_view arg) {
  return static_cast<std::uint8_t>(vexal::Text255(arg).ToNumber());
}

// After "Not Open ComPort ...": which line and why, on standard error.
void TellLineProblem(Vexal& app, std::uint8_t port) {
  if (app.host.errorLine == nullptr) return;
  std::string problem = app.host.service.LineProblem(port);
  if (problem.empty()) problem = "the serial service did not open it";
  app.host.screen.Flush();
  // Port 0 (or a word that is no number) is the service's port 255.
  const std::string name = port == 0xFF ? "0 (the service's port 255)" : std::to_string(port + 1);
  app.host.errorLine("vexal: port " + name + ": " + problem);
}

void SayError(Vexal& app, const std::string& line) {
  if (app.host.errorLine == nullptr) return;
  app.host.screen.Flush();
  app.host.errorLine(line);
}

// After "VEXAL.CFG not found...": which file and where it was looked for,
// and how to start from the installed example.
int ConfigMissing(Vexal& app, std::string_view name, const config::ConfigSearch& search) {
  SayError(app, "vexal: " + config::ConfigNotFoundDetail(name, search));
  if (!search.Found() && !app.host.exampleDir.empty()) {
    config::ConfigPlaces places = app.host.places;
    places.given = app.options.config;
    SayError(app, "vexal: " + config::ExampleCopyHint(name, app.host.exampleDir, places));
  }
  return config::kConfigNotFoundExitCode;
}

// The screen's message, and the reason in words on standard error.
int StartFailed(Vexal& app, std::string_view message, const std::string& reason = {}) {
  crtx::Console& console = app.host.screen;
  console.WriteLine(message);
  console.Flush();
  if (!reason.empty()) SayError(app, reason);
  app.RestoreBreak();
  return kExitStartFailed;
}

// Each line of the file that was not understood, once: on standard error,
// and on the screen too when standard error is not shown there; then a
// pause, so it can be read before the banner clears the screen.
void ShowConfigProblems(Vexal& app, std::string_view path, const config::ConfigProblems& problems) {
  if (problems.count == 0) return;
  crtx::Console& console = app.host.screen;
  auto say = [&](const std::string& line) {
    if (!app.host.errorsOnScreen) {
      console.Write(line);
      console.LineEnd();
    }
    SayError(app, line);
  };
  for (std::size_t i = 0; i < problems.count; ++i) {
    const config::ConfigProblem& p = problems.list[i];
    say("vexal: " + std::string(path) + ":" + std::to_string(p.lineNumber) + ": \"" +
        std::string(p.text.View()) + "\": " + std::string(p.rule));
  }
  if (problems.more > 0) {
    say("vexal: " + std::string(path) + ": " + std::to_string(problems.more) +
        " more lines not understood");
  }
  console.Flush();
  app.waits.WaitSeconds(kConfigProblemPause);
}

}  // namespace

Vexal::Vexal(Platform& platform)
    : host(platform),
      serial(platform.service),
      waits(platform.time),
      idleWait(platform.screen, platform.service, platform.exits),
      // The waits that idle have the one deadline of the seconds clock.
      tnc(serial, waits, settings, platform.screen,
          [this] { idleWait.WaitForLine(waits.MsUntilDeadline()); }),
      command(platform.screen, scroll, settings, capture),
      lines(platform.screen, platform.service, platform.exits, ActivePort),
      loop(platform.screen, serial, scroll, tnc, command, settings, capture, idleWait, lines,
           ActivePort),
      selector(platform.screen, drives),
      uploader(platform.screen, serial, tnc, scroll, capture, waits, settings, ActivePort),
      files(platform.screen, selector, drives, uploader, capture, waits, settings, command.StayInCommand),
      transfer(serial, waits, platform.screen, platform.exits,
               [this] { idleWait.Wait(waits.MsUntilDeadline()); }),
      yapp(platform.screen, selector, drives, tnc, transfer, settings, ActivePort, command.StayInCommand),
      mailboxTransfers(platform.screen, serial, tnc, transfer, waits, ActivePort) {
  waits.SetPollHook([this] { WaitPoll(host); });
  uploader.SetLineCheck([this] { return lines.Check(); });
  uploader.SetRoomWait([this](std::uint8_t port) { idleWait.WaitForRoom(port); });
  transfer.SetRoomWait([this](std::uint8_t port) { idleWait.WaitForRoom(port); });
  transfer.SetLineCheck([this] { return lines.Check(); });
  command.SetFileMenu([this] { files.Run(); });
  command.SetYappMenu([this] { yapp.Run(); });
  files.SetErrorReport({platform.errorLine, platform.errorsOnScreen});
  yapp.SetErrorReport({platform.errorLine, platform.errorsOnScreen});
  mailbox = [this](std::span<const std::string_view> args) { return mailboxTransfers.Run(args); };
  breakHook_ = host.exits.AddHook([this] { RestoreBreak(); });
  captureHook_ = host.exits.AddHook([this] { CaptureClose(capture); });
}

Vexal::~Vexal() {
  host.exits.RemoveHook(captureHook_);
  host.exits.RemoveHook(breakHook_);
}

void Vexal::SaveAndClearBreak() {
  savedBreak_ = host.dosBreak.Get();
  breakSaved_ = true;
  host.dosBreak.Set(false);
}

void Vexal::RestoreBreak() {
  if (breakSaved_) host.dosBreak.Set(savedBreak_);
}

int RunVexal(std::span<const std::string_view> args, Vexal& app) {
  crtx::Console& console = app.host.screen;

  config::ConfigPlaces places = app.host.places;
  places.given = app.options.config;
  // The selector reads its keys first; a missing file ends everything here,
  // in mailbox mode too.
  config::ConfigSearch search;
  if (fileselect::SelectorInit(args, places, app.settings, console, search) ==
      config::ConfigResult::kNotFound) {
    return ConfigMissing(app, fileselect::SelectorConfigName(args), search);
  }
  app.selector.SetKeys(fileselect::SelectorKeysFrom(app.settings));
  app.scroll.ResetSequenceFilter();

  config::ApplyKeyDefaults(app.settings);
  app.configName = config::kConfigFileName;
  app.underDriver = false;
  ScanOptions(args, app);
  SetDisplayCharset(app);
  // The YAPP menu and mailbox mode alike.
  app.transfer.SetYappC(app.options.yappC);

  if (app.MailboxMode && app.mailbox) {
    const int code = app.mailbox(args);
    console.Flush();
    if (code == kMailboxNoService) TellLineProblem(app, app.ActivePort);
    return code;
  }

  search = config::FindConfigFile(app.configName, places);
  // About 1 KB, at start-up only.
  auto problems = std::make_unique<config::ConfigProblems>();
  if (!search.Found() ||
      config::ReadConfiguration(search.path, app.settings, problems.get()) ==
          config::ConfigResult::kNotFound) {
    console.WriteLine(config::kConfigNotFoundMessage);
    return ConfigMissing(app, app.configName, search);
  }
  ShowConfigProblems(app, search.path, *problems);
  if (app.options.crLfOneLine) app.settings.CrLfOneLine.Assign(config::kFlagOn);

  ShowBanner(console);

  // From here on Ctrl-C is a key for the TNC and Ctrl-Break is ignored.
  console.SetBreakCheck(false);
  app.SaveAndClearBreak();

  if (args.empty()) {
    console.WriteLine(kNoPortNumber);
    return StartFailed(app, kUsage,
                       "vexal: no port number: give the port, 1 for the first (vexal --help)");
  }
  const std::uint8_t portNumber = PortNumberOf(args[0]);
  if (portNumber > kHighestPortNumber) {
    return StartFailed(app, kTooManyPort,
                       "vexal: port " + std::to_string(portNumber) + ": ports go from 1 to 16");
  }
  const auto port = static_cast<std::uint8_t>(portNumber - 1);
  if (!app.serial.SerialOpen(port)) {
    const int code = StartFailed(app, kNotOpenComPort);
    TellLineProblem(app, port);
    return code;
  }
  app.ActivePort = port;

  app.scroll.Empty();
  CaptureClose(app.capture);

  if (app.FunctionLineOff) {
    console.Write(kFunctionLineOffSequence);
    console.LineEnd();
  }

  app.tnc.TncDrain(port);
  app.tnc.TncStartUp(port);

  app.loop.Run();

  // Quitting does not stop a running capture; its buffered text must still
  // reach the file.
  if (app.capture.Open && !CaptureClose(app.capture)) console.WriteLine(kCaptureWriteError);

  console.LineEnd();
  console.WriteLine(kTerminalEnd);
  console.LineEnd();
  console.SetBreakCheck(true);
  app.RestoreBreak();

  console.Flush();
  return kExitNormal;
}

int RunVexal(std::span<const std::string_view> args, Platform& platform) {
  return RunVexal(VexalOptions{.args = args}, platform);
}

int RunVexal(const VexalOptions& options, Platform& platform) {
  // About 50 KB of fixed state: made once, off the stack.
  auto app = std::make_unique<Vexal>(platform);
  app->options = options;
  return RunVexal(options.args, *app);
}

std::uint8_t ServicePortOf(std::span<const std::string_view> args) {
  // The mailbox form's port stands second, after the option.
  constexpr std::size_t kMailboxPortArg = 1;
  std::size_t portArg = 0;
  for (std::string_view arg : args) {
    const vexal::Text255 option = vexal::Text255(arg).Upper();
    if (option == kOptionMailbox || option == kOptionMailboxLog) portArg = kMailboxPortArg;
  }
  const std::uint8_t typed = portArg < args.size() ? PortNumberOf(args[portArg]) : 0;
  return static_cast<std::uint8_t>(typed - 1);
}

}  // namespace terminal
