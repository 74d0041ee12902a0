// vexal: the packet-radio terminal. The composition root: the platform
// objects are made here once, the terminal's modules on top of them.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "config/config_search.h"
#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/machine_keys.h"
#include "platform/crtx/tty_device.h"
#include "platform/dos/break_flag.h"
#include "platform/dos/clock.h"
#include "platform/int14/com_lines.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/int14.h"
#include "platform/int14/unix_client.h"
#include "terminal/command_line.h"
#include "terminal/startup.h"

namespace {

constexpr char kInt14Env[] = "INT14";
constexpr char kComLinesEnv[] = "COMLINES";

void ErrorLine(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "vexal: %s\n%s\n(vexal --help says more)\n", reason.c_str(),
               std::string(terminal::kVexalUsageLine).c_str());
  return terminal::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The host's options come first, before the console takes the tty.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  terminal::VexalOptions options;
  std::string error;
  const terminal::OptionEnvironment env{std::getenv(terminal::kCharsetEnv.data()),
                                        std::getenv(terminal::kYappCEnv.data())};
  if (!terminal::ParseVexalOptions(args, env, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(terminal::kVexalHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vexal %s\n", std::string(vexal::kSuiteVersion).c_str());
    return 0;
  }
  const char* int14Env = std::getenv(kInt14Env);
  int14::ComLines lines = int14::ParseComLines(std::getenv(kComLinesEnv));
  if (!options.line.empty()) {
    if (int14Env != nullptr && int14Env[0] != '\0') {
      return UsageError("--line: the serial service is another program's (INT14 is set); "
                        "give the line to that program");
    }
    std::string reason;
    if (int14::MakeEndpoint(options.line, reason) == nullptr) {
      return UsageError("--line " + std::string(options.line) + ": " + reason);
    }
    int14::SetLine(lines, terminal::ServicePortOf(options.args), options.line);
  }

  dos::HostClock clock;
  crtx::ExitRoutine exitRoutine;
  exitRoutine.InstallSignalHandlers();
  crtx::TtyDevice tty(exitRoutine);
  crtx::Console console(tty, clock, exitRoutine);
  const auto service = int14::OpenVector(int14Env, lines);
  // The idle waits block with no time limit; a signal wakes them.
  service->SetWakeFd(exitRoutine.WakeFd());
  // Under the PC-98 driver the keys type what the machine defines for them.
  crtx::KeyTable machineKeys;
  const auto readKey = [&service](int key, std::uint8_t (&block)[crtx::kKeyBlockSize]) {
    return int14::ReadMachineKey(*service, key, block);
  };
  if (crtx::MachineKeyTable(int14Env, readKey, machineKeys)) {
    console.SetKeyTable(machineKeys);
  }
  dos::BreakFlag breakFlag;
  // The console's code set, for showing received text in it; nothing else
  // of the locale is used.
  std::setlocale(LC_CTYPE, "");
  const std::string exampleDir = config::InstalledExampleDir();
  terminal::Platform platform{console,
                              exitRoutine,
                              *service,
                              clock,
                              breakFlag,
                              nl_langinfo(CODESET),
                              &ErrorLine,
                              ::isatty(STDERR_FILENO) == 1,
                              exampleDir,
                              config::HostConfigPlaces({})};

  exitRoutine.Exit(terminal::RunVexal(options, platform));
}
