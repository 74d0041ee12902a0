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
  host.Screen.Flush();
  host.Exits.CheckSignals();
}


void ScanOptions(std::span<const std::string_view> args, Vexal& app) {
  for (std::string_view arg : args) {
    const vexal::Text255 option = vexal::Text255(arg).Upper();
    if (option == kOptionFunctionLineOff) app.FunctionLineOff = true;
    if (option == kOptionMailbox || option == kOptionMailboxLog) app.MailboxMode = true;
    if (option == kOptionDriver) {
      app.ConfigName = config::kDriverConfigFileName;
      app.UnderDriver = true;
    }
  }
}

// The chosen set, else the machine's: CP932 on the PC-98 under the driver,
// auto elsewhere. The option parser has checked the name.
void SetDisplayCharset(Vexal& app) {
  crtx::Charset charset = app.UnderDriver ? crtx::Charset::kCp932 : crtx::Charset::kAuto;
  if (!app.Options.Charset.empty()) crtx::CharsetFromName(app.Options.Charset, charset);
  app.Host.Screen.SetCharset(charset, app.Host.ConsoleCodeset);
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
  if (app.Host.ErrorLine == nullptr) return;
  const std::string problem = app.Host.Service.LineProblem(port);
  if (problem.empty()) return;
  app.Host.Screen.Flush();
  // Port 0 (or a word that is no number) is the service's port 255.
  const std::string name = port == 0xFF ? "0 (the service's port 255)" : std::to_string(port + 1);
  app.Host.ErrorLine("vexal: port " + name + ": " + problem);
}

// After "VEXAL.CFG not found...": which file and where it was looked for.
int ConfigMissing(Vexal& app, std::string_view name, const config::ConfigSearch& search) {
  app.Host.Screen.Flush();
  if (app.Host.ErrorLine != nullptr) {
    app.Host.ErrorLine("vexal: " + config::ConfigNotFoundDetail(name, search));
  }
  return config::kConfigNotFoundExitCode;
}

int StartFailed(Vexal& app, std::string_view message) {
  crtx::Console& console = app.Host.Screen;
  console.WriteLine(message);
  console.Flush();
  app.RestoreBreak();
  return kExitStartFailed;
}

}  // namespace

Vexal::Vexal(Platform& platform)
    : Host(platform),
      Serial(platform.Service),
      Waits(platform.Time),
      IdleWait(platform.Screen, platform.Service, platform.Exits),
      Tnc(Serial, Waits, Settings, platform.Screen, [this] { IdleWait.WaitForLine(); }),
      Command(platform.Screen, Scroll, Settings, Capture),
      Lines(platform.Screen, platform.Service, platform.Exits, ActivePort),
      Loop(platform.Screen, Serial, Scroll, Tnc, Command, Settings, Capture, IdleWait, Lines,
           ActivePort),
      Selector(platform.Screen, Drives),
      Uploader(platform.Screen, Serial, Tnc, Scroll, Capture, Waits, Settings, ActivePort),
      Files(platform.Screen, Selector, Drives, Uploader, Capture, Waits, Settings, Command.StayInCommand),
      Transfer(Serial, Waits, platform.Screen, platform.Exits, [this] { IdleWait.Wait(); }),
      Yapp(platform.Screen, Selector, Drives, Tnc, Transfer, Settings, ActivePort, Command.StayInCommand),
      MailboxTransfers(platform.Screen, Serial, Tnc, Transfer, Waits, ActivePort) {
  Waits.SetPollHook([this] { WaitPoll(Host); });
  Uploader.SetLineCheck([this] { return Lines.Check(); });
  Transfer.SetLineCheck([this] { return Lines.Check(); });
  Command.SetFileMenu([this] { Files.Run(); });
  Command.SetYappMenu([this] { Yapp.Run(); });
  Mailbox = [this](std::span<const std::string_view> args) { return MailboxTransfers.Run(args); };
  breakHook_ = Host.Exits.AddHook([this] { RestoreBreak(); });
  captureHook_ = Host.Exits.AddHook([this] { CaptureClose(Capture); });
}

Vexal::~Vexal() {
  Host.Exits.RemoveHook(captureHook_);
  Host.Exits.RemoveHook(breakHook_);
}

void Vexal::SaveAndClearBreak() {
  savedBreak_ = Host.DosBreak.Get();
  breakSaved_ = true;
  Host.DosBreak.Set(false);
}

void Vexal::RestoreBreak() {
  if (breakSaved_) Host.DosBreak.Set(savedBreak_);
}

int RunVexal(std::span<const std::string_view> args, Vexal& app) {
  crtx::Console& console = app.Host.Screen;

  config::ConfigPlaces places = app.Host.Places;
  places.Given = app.Options.Config;
  // The selector reads its keys first; a missing file ends everything here,
  // in mailbox mode too.
  config::ConfigSearch search;
  if (fileselect::SelectorInit(args, places, app.Settings, console, search) ==
      config::ConfigResult::kNotFound) {
    return ConfigMissing(app, fileselect::SelectorConfigName(args), search);
  }
  app.Selector.SetKeys(fileselect::SelectorKeysFrom(app.Settings));
  app.Scroll.ResetSequenceFilter();

  config::ApplyKeyDefaults(app.Settings);
  app.ConfigName = config::kConfigFileName;
  app.UnderDriver = false;
  ScanOptions(args, app);
  SetDisplayCharset(app);
  // The YAPP menu and mailbox mode alike.
  app.Transfer.SetYappC(app.Options.YappC);

  if (app.MailboxMode && app.Mailbox) {
    const int code = app.Mailbox(args);
    console.Flush();
    if (code == kMailboxNoService) TellLineProblem(app, app.ActivePort);
    return code;
  }

  search = config::FindConfigFile(app.ConfigName, places);
  if (!search.Found() ||
      config::ReadConfiguration(search.Path, app.Settings) == config::ConfigResult::kNotFound) {
    console.WriteLine(config::kConfigNotFoundMessage);
    return ConfigMissing(app, app.ConfigName, search);
  }

  ShowBanner(console);

  // From here on Ctrl-C is a key for the TNC and Ctrl-Break is ignored.
  console.SetBreakCheck(false);
  app.SaveAndClearBreak();

  if (args.empty()) {
    console.WriteLine(kNoPortNumber);
    return StartFailed(app, kUsage);
  }
  const std::uint8_t portNumber = PortNumberOf(args[0]);
  if (portNumber > kHighestPortNumber) return StartFailed(app, kTooManyPort);
  const auto port = static_cast<std::uint8_t>(portNumber - 1);
  if (!app.Serial.SerialOpen(port)) {
    const int code = StartFailed(app, kNotOpenComPort);
    TellLineProblem(app, port);
    return code;
  }
  app.ActivePort = port;

  app.Scroll.Empty();
  CaptureClose(app.Capture);

  if (app.FunctionLineOff) {
    console.Write(kFunctionLineOffSequence);
    console.LineEnd();
  }

  app.Tnc.TncDrain(port);
  app.Tnc.TncStartUp(port);

  app.Loop.Run();

  // Quitting does not stop a running capture; its buffered text must still
  // reach the file.
  if (app.Capture.Open && !CaptureClose(app.Capture)) console.WriteLine(kCaptureWriteError);

  console.LineEnd();
  console.WriteLine(kTerminalEnd);
  console.LineEnd();
  console.SetBreakCheck(true);
  app.RestoreBreak();

  console.Flush();
  return kExitNormal;
}

int RunVexal(std::span<const std::string_view> args, Platform& platform) {
  return RunVexal(VexalOptions{.Args = args}, platform);
}

int RunVexal(const VexalOptions& options, Platform& platform) {
  // About 50 KB of fixed state: made once, off the stack.
  auto app = std::make_unique<Vexal>(platform);
  app->Options = options;
  return RunVexal(options.Args, *app);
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
