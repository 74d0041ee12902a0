// The terminal's composition and its main program: every module made once on
// the platform objects, then the start-up steps, the terminal loop and the
// end, with the exit code as the result.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "fileselect/file_select.h"
#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/dos/break_flag.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/int14/int14.h"
#include "serial/serial_port.h"
#include "terminal/capture_file.h"
#include "terminal/command_line.h"
#include "terminal/command_mode.h"
#include "config/config_search.h"
#include "config/configuration.h"
#include "terminal/file_menu.h"
#include "terminal/idle.h"
#include "terminal/mailbox_mode.h"
#include "terminal/scroll_back.h"
#include "terminal/terminal_loop.h"
#include "config/terminal_settings.h"
#include "terminal/text_upload.h"
#include "terminal/tnc_control.h"
#include "terminal/yapp_menu.h"
#include "yapp/clock_waits.h"
#include "yapp/yapp_transfer.h"

namespace terminal {

inline constexpr std::string_view kBanner =
    "ORVANE Mini Terminal Ver. 1.14 with DynaBook or MSDOS machine. (i8086)";
inline constexpr std::string_view kBannerCredit =
    "Packet-radio terminal over the INT 14h serial service, host edition.";
inline constexpr std::string_view kHitEscLine = "   Hit [ESC] Key to Command !!!!!   ";
inline constexpr std::string_view kNoPortNumber = "Non Port Number ...";
inline constexpr std::string_view kUsage = "usage: VEXAL [Port] [-P]";
inline constexpr std::string_view kTooManyPort = "Too many port number ...";
inline constexpr std::string_view kNotOpenComPort = "Not Open ComPort ...";
inline constexpr std::string_view kTerminalEnd = "ORVANE Terminal end...";
// Hides the function-key line of the PC-98 console.
inline constexpr std::string_view kFunctionLineOffSequence = "\x1b[>1h";

// Options, compared after the argument is turned into capitals.
inline constexpr std::string_view kOptionFunctionLineOff = "-P";
inline constexpr std::string_view kOptionDriver = "-KELDRA";
inline constexpr std::string_view kOptionMailbox = "-MBX";
inline constexpr std::string_view kOptionMailboxLog = "-MBXL";

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartFailed = 1;
// Seconds the configuration's problems stay on the screen before the banner
// clears it.
inline constexpr int kConfigProblemPause = 3;
// The highest port number that may be typed (ports 1..16).
inline constexpr std::uint8_t kHighestPortNumber = 16;

// What the program runs on: the console kit, the way out, the serial
// service, the clock and the DOS break flag.
struct Platform {
  crtx::Console& screen;
  crtx::ExitRoutine& exits;
  int14::Int14& service;
  dos::Clock& time;
  dos::BreakFlag& dosBreak;
  // The console's code set, as nl_langinfo(CODESET) names it; null: UTF-8.
  const char* consoleCodeset = nullptr;
  // One line for standard error, after the screen's own message; none: dropped.
  void (*errorLine)(std::string_view line) = nullptr;
  // True when standard error shows on the same screen (a tty), so a line
  // said there is not written on the screen a second time.
  bool errorsOnScreen = false;
  // Where the example configuration files are installed; empty: unknown.
  std::string_view exampleDir;
  // Where the configuration file is looked for after the current directory
  // (the file of --config comes from the options). None: the current
  // directory alone.
  config::ConfigPlaces places{};
};

// The modules of the terminal, made once and wired by reference. While it
// lives, every Exit closes the capture and puts the DOS break flag back.
class Vexal {
 public:
  // Mailbox mode's transfer: the arguments in, the exit code out.
  using MailboxRun = std::function<int(std::span<const std::string_view> args)>;

  explicit Vexal(Platform& platform);
  ~Vexal();
  Vexal(const Vexal&) = delete;
  Vexal& operator=(const Vexal&) = delete;

  // DOS break checking off, its state kept; and put back as it was.
  void SaveAndClearBreak();
  void RestoreBreak();

  Platform& host;
  serial::SerialPort serial;
  yapp::ClockWaits waits;
  Idle idleWait;
  config::TerminalSettings settings;
  ScrollBack scroll;
  TncControl tnc;
  CaptureFile capture;
  CommandMode command;
  std::uint8_t ActivePort = 0;
  LineWatch lines;
  TerminalLoop loop;
  // The drives and the file selector, for the FILE and YAPP menus.
  dos::Drives drives;
  fileselect::FileSelector selector;
  TextUploader uploader;
  FileMenu files;
  // YAPP transfers, from the YAPP menu or in mailbox mode.
  yapp::YappTransfer transfer;
  YappMenu yapp;
  MailboxTool mailboxTransfers;

  // The host's options from the command line (--charset, --yappc, ...).
  VexalOptions options;

  bool FunctionLineOff = false;
  bool MailboxMode = false;
  bool underDriver = false;  // -KELDRA
  std::string_view configName = config::kConfigFileName;
  // Set by the mailbox module; without it the mailbox options are ignored.
  MailboxRun mailbox;

 private:
  crtx::ExitRoutine::HookId breakHook_ = 0;
  crtx::ExitRoutine::HookId captureHook_ = 0;
  bool breakSaved_ = false;
  bool savedBreak_ = false;
};

// The main program on the arguments after the program name; the exit code.
// Exits from deep inside (Ctrl-C with the break check on, SIGTERM) go
// through the platform's ExitRoutine instead.
int RunVexal(std::span<const std::string_view> args, Vexal& app);
// The same on modules made here for the one run, with the host's options.
int RunVexal(std::span<const std::string_view> args, Platform& platform);
int RunVexal(const VexalOptions& options, Platform& platform);

// The service's port that the program's arguments name: the mailbox port in
// mailbox mode, else the first argument; the typed number minus 1, in 8 bits.
std::uint8_t ServicePortOf(std::span<const std::string_view> args);

}  // namespace terminal
