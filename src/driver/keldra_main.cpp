// keldra: the serial BIOS of the emulated PC-98, which starts the terminal.
// The composition root: the machine on the line table, the driver on the
// machine, the socket for the child, and the CPU loop while the child runs.
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/version.h"
#include "config/config_search.h"
#include "config/configuration.h"
#include "driver/child_signals.h"
#include "driver/cpu_loop.h"
#include "driver/keldra.h"
#include "driver/keldra_options.h"
#include "driver/messages.h"
#include "driver/socket_carrier.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/tty_modes.h"
#include "platform/dos/interpreter.h"
#include "platform/int14/com_lines.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/int14.h"
#include "platform/pc98/machine.h"

namespace {

constexpr char kInt14Env[] = "INT14";
constexpr char kComLinesEnv[] = "COMLINES";
// The machine's clock series, for running the 8 MHz-series tables: "8" or "5".
constexpr char kClockEnv[] = "KELDRA_CLOCK";
constexpr std::uint8_t kInt14Vector = 0x14;
constexpr std::uint16_t kRomSegment = 0xFD00;
// How long a terminal that was passed a SIGTERM or SIGHUP gets to end.
constexpr int kChildGraceMs = 2000;
// How often the processes are looked at while they end.
constexpr int kEndPollMs = 10;
using driver::kSignalExitBase;

// Passes the signal on to what keldra started and serves the machine until
// all of it has ended, at most for the grace time. An interpreter may end
// before the terminal it runs, which still has the tty to put back, so the
// processes are waited for and not only the launcher. The signal goes out a
// second time halfway: a process that was just being started is found then.
// True when the launcher has ended.
bool PassOn(driver::CpuLoop& cpu, int signal, int doneFd) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> passedTo;
  bool launcherEnded = false;
  for (int look = 0; look < 2; ++look) {
    driver::SignalDescendants(::getpid(), signal, passedTo);
    const auto lookEnd = start + std::chrono::milliseconds(kChildGraceMs * (look + 1) / 2);
    while (std::chrono::steady_clock::now() < lookEnd) {
      // Once the launcher has ended its pipe stays readable; it is not watched then.
      if (cpu.RunFor(launcherEnded ? -1 : doneFd, kEndPollMs)) launcherEnded = true;
      if (launcherEnded && driver::AllEnded(passedTo)) return true;
    }
  }
  return launcherEnded;
}

// The terminal under keldra reads KELDRA.CFG along the usual places; where
// only its own VEXAL.CFG is, the user is told which file it wants.
bool TerminalConfigFound() {
  const config::ConfigPlaces places = config::HostConfigPlaces({});
  const config::ConfigSearch search =
      config::FindConfigFile(config::kDriverConfigFileName, places);
  if (search.Found()) return true;
  const std::string line = config::ConfigNotFoundDetail(config::kDriverConfigFileName, search);
  std::fprintf(stderr, "keldra: %s\n", line.c_str());
  if (const std::string examples = config::InstalledExampleDir(); !examples.empty()) {
    const std::string hint =
        config::ExampleCopyHint(config::kDriverConfigFileName, examples, places);
    std::fprintf(stderr, "keldra: %s\n", hint.c_str());
  }
  const config::ConfigSearch plain = config::FindConfigFile(config::kConfigFileName, places);
  if (plain.Found()) {
    std::fprintf(stderr, "keldra: %s is there, but the terminal under keldra reads %s\n",
                 plain.path.c_str(), std::string(config::kDriverConfigFileName).c_str());
  }
  return false;
}

// What a signal that ends keldra puts right at once: the tty as the user had
// it, and the socket's files once there are some.
struct SignalRestore {
  const crtx::SavedTtyModes* tty = nullptr;
  driver::SocketCarrier* carrier = nullptr;
};

void RestoreOnSignal(void* what) {
  const auto* restore = static_cast<const SignalRestore*>(what);
  if (restore->carrier != nullptr) restore->carrier->RemoveFilesNow();
  restore->tty->Restore();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> allArgs(argv + 1, argv + argc);
  driver::KeldraOptions options;
  std::string error;
  if (!driver::ParseKeldraOptions(allArgs, options, error)) {
    std::fprintf(stderr, "keldra: %s\n%s\n(keldra --help says more)\n", error.c_str(),
                 std::string(driver::kKeldraUsageLine).c_str());
    return driver::kExitBadArgument;
  }
  if (options.help) {
    std::fputs(driver::kKeldraHelp, stdout);
    return driver::kExitDone;
  }
  if (options.version) {
    std::printf("keldra %s\n", std::string(vexal::kSuiteVersion).c_str());
    return driver::kExitDone;
  }

  // The terminal is the one to speak YAPP: it finds the switch where it
  // always looks.
  if (options.yappC && ::setenv(driver::kYappCEnv, "1", 1) != 0) return driver::kExitBadArgument;

  std::setlocale(LC_CTYPE, "");
  crtx::ExitRoutine exitRoutine;
  exitRoutine.InstallSignalHandlers();
  // keldra owns the tty it was started on: whatever the terminal does to it,
  // and however the terminal ends, the user gets these modes back.
  const crtx::SavedTtyModes ttyModes;
  exitRoutine.AddHook([&ttyModes] { ttyModes.Restore(); });
  SignalRestore signalRestore{&ttyModes, nullptr};
  exitRoutine.SetSignalRestore(RestoreOnSignal, &signalRestore);
  driver::MessageWriter messages(STDOUT_FILENO, ::nl_langinfo(CODESET));

  // The lines behind the machine's three ports.
  const int14::ComLines lines = int14::ParseComLines(std::getenv(kComLinesEnv));
  std::array<std::unique_ptr<int14::Endpoint>, pc98::kSerialPorts> endpoints;
  std::array<int14::Endpoint*, pc98::kSerialPorts> linePointers{};
  for (std::size_t p = 0; p < endpoints.size() && p < lines.entries.size(); ++p) {
    endpoints[p] = int14::MakeEndpoint(lines.entries[p]);
    linePointers[p] = endpoints[p].get();
  }
  pc98::MachineSettings settings;
  if (const char* clock = std::getenv(kClockEnv)) settings.eightMhzSeries = std::string_view(clock) == "8";
  pc98::Machine machine(settings, linePointers);

  // What answers INT 14h before the driver is installed: a service this
  // process was started under (another keldra's socket), or none.
  std::unique_ptr<int14::Int14> previous;
  if (const char* outer = std::getenv(kInt14Env); outer != nullptr && outer[0] != '\0') {
    previous = int14::OpenVector(outer, nullptr);
    int14::Int14* service = previous.get();
    machine.SetVector(kInt14Vector, machine.InstallCode(kRomSegment, [service](pc98::Registers& r) {
      r.ax = service->Call(r.Ah(), r.Al(), r.dx);
    }));
  }

  driver::Driver drv(machine);
  driver::SocketCarrier carrier(machine, drv.usart);
  std::array<std::string, pc98::kSerialPorts> lineNames;
  for (std::size_t p = 0; p < lineNames.size() && p < lines.entries.size(); ++p) lineNames[p] = lines.entries[p];
  carrier.SetLineNames(lineNames);
  driver::CpuLoop cpu(machine, carrier, [&exitRoutine] { exitRoutine.CheckSignals(); },
                      exitRoutine.WakeFd());

  driver::Host host;
  host.writeLine = [&messages](std::string_view line) { messages.WriteLine(line); };
  host.errorLine = [](std::string_view line) {
    std::fprintf(stderr, "keldra: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  host.configFound = &TerminalConfigFound;
  host.openCarrier = [&] {
    if (!carrier.Open()) return false;
    exitRoutine.AddHook([&carrier] { carrier.Close(); });
    exitRoutine.SetSignalRestore(nullptr, nullptr);
    signalRestore.carrier = &carrier;
    exitRoutine.SetSignalRestore(RestoreOnSignal, &signalRestore);
    return ::setenv(kInt14Env, (std::string("unix:") + carrier.Path()).c_str(), 1) == 0;
  };
  // The run time's hooks on the host: while the child runs, a Ctrl-C or
  // Ctrl-Break belongs to it and cannot end the driver before its restore.
  host.releaseHooks = [&exitRoutine](bool release) { exitRoutine.SetInterruptEnds(!release); };
  // SIGTERM or SIGHUP while the terminal runs is passed on to it, so that it
  // ends and gives the tty back; keldra then restores and ends with 128 + the
  // signal. A terminal that does not end within the grace time is left.
  int terminatedBy = 0;
  host.runChild = [&](std::string_view tail) {
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) return driver::kExitNotStarted;
    driver::TerminateWatch watch;
    const bool watching = watch.Start();
    exitRoutine.CheckSignals();  // one that came before: nothing is started
    // Shared: a launcher left running when keldra ends still sets it.
    auto status = std::make_shared<std::atomic<int>>(driver::kExitNotStarted);
    std::thread child([command = std::string(tail), doneFd = done[1], status] {
      // Signals are the CPU thread's to take.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      const dos::ChildResult result = dos::RunInterpreter(command);
      status->store(result.started ? result.exitCode : driver::kExitNotStarted);
      const char mark = 0;
      (void)!::write(doneFd, &mark, 1);
    });
    bool ended = true;
    if (watching) {
      ended = cpu.RunUntil(done[0], watch.Fd());
    } else {
      cpu.Run(done[0]);
    }
    if (!ended) {
      terminatedBy = watch.Received();
      ended = PassOn(cpu, terminatedBy, done[0]);
    }
    // One that came as the terminal ended still decides the exit code.
    if (terminatedBy == 0) terminatedBy = watch.Received();
    watch.Stop();
    // The terminal may have ended without its own restore (SIGKILL, a
    // crash), or not at all within the grace time.
    ttyModes.Restore();
    if (!ended) {
      // The launcher still waits for the interpreter and writes to its pipe
      // when it ends; both stay open until the process ends.
      child.detach();
      return status->load();
    }
    child.join();
    ::close(done[0]);
    ::close(done[1]);
    return status->load();
  };

  const int code = driver::RunKeldra(options.args, drv, host);
  exitRoutine.Exit(terminatedBy != 0 ? kSignalExitBase + terminatedBy : code);
}
