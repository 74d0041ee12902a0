// keldra's main program: the command line, the check that no service is
// installed yet, the installation in order, the launch of the terminal
// through the command interpreter, and the restore.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "driver/function_keys.h"
#include "driver/int14_service.h"
#include "driver/usart_driver.h"
#include "platform/pc98/machine.h"

namespace driver {

inline constexpr int kExitDone = 0;
inline constexpr int kExitInstalled = 1;
inline constexpr int kExitBadArgument = 2;
// The terminal's configuration file is missing: nothing is started, as the
// terminal would end at once (its own code for the same).
inline constexpr int kExitNoConfig = 10;
// After the terminal ran, keldra ends with the terminal's own status: its
// exit code, 128 + N when signal N killed it, and this when it could not be
// started at all (the shell's code for a command not found).
inline constexpr int kExitNotStarted = 127;
inline constexpr int kSignalExitBase = 128;

inline constexpr std::string_view kBannerLine = "KELDRA Ver. 0.04 INT14 COMBIOS for PC286,386,486 or PC9801";
inline constexpr std::string_view kCreditLine = "Serial BIOS on an emulated PC-9801, for the VEXAL terminal";
inline constexpr std::string_view kAlreadyInstalled = "KELDRA は既に常駐しております。";
inline constexpr std::string_view kNoRate = "ボーレートを設定してください。";
inline constexpr std::string_view kBadRate = "ボーレートの値が正しくありません";
inline constexpr std::string_view kInstalled = "KELDRA を常駐しました。";
inline constexpr std::string_view kNoInterruptLine = "拡張ボードの割り込みラインが正しくありません。";
inline constexpr std::string_view kNoCarrier = "INT14 の接続口を作成できません。";
inline constexpr std::string_view kCommandTailStart = " /c VEXAL ";
inline constexpr std::string_view kCommandTailEnd = " -KELDRA";

// The rate texts in rate-index order, from index 2.
inline constexpr std::array<std::string_view, 10> kRateTexts = {
    "38400", "19200", "9600", "4800", "2400", "1200", "600", "300", "150", "75"};

// The driver's modules on one machine.
struct Driver {
  explicit Driver(pc98::Machine& m) : machine(m), usart(m), service(m, usart), keys(m) {}
  pc98::Machine& machine;
  UsartDriver usart;
  Int14Service service;
  FunctionKeys keys;
};

// What keldra needs from the host around the driver.
struct Host {
  // One message line in UTF-8; the host writes it in the console's charset.
  std::function<void(std::string_view)> writeLine;
  // The reason of a refusal, in English, for standard error (after the
  // message on the console). Not set: dropped.
  std::function<void(std::string_view)> errorLine;
  // Whether the terminal will find its configuration file; false, having
  // said which file is missing. Not set: not checked.
  std::function<bool()> configFound;
  // Makes the service reachable for the child (the socket); false when it cannot.
  std::function<bool()> openCarrier;
  // Puts the run time's own hooks back (true) or installs them again (false).
  std::function<void(bool)> releaseHooks;
  // Runs the command interpreter with the tail and returns when it has ended,
  // serving the machine meanwhile: the terminal's status (kExitNotStarted
  // when it could not be started).
  std::function<int(std::string_view tail)> runChild;
};

// The port text reduced to "1", "2" or "3".
std::string_view PortText(std::span<const std::string_view> args);
// The rate index (2..11) of a rate text, or -1.
int RateIndex(std::string_view rateText);

int RunKeldra(std::span<const std::string_view> args, Driver& driver, Host& host);

}  // namespace driver
