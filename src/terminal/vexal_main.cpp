// vexal: the packet-radio terminal. The composition root: the platform
// objects are made here once, the terminal's modules on top of them.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/machine_keys.h"
#include "platform/crtx/tty_device.h"
#include "platform/dos/break_flag.h"
#include "platform/dos/clock.h"
#include "platform/int14/int14.h"
#include "platform/int14/unix_client.h"
#include "terminal/startup.h"

int main(int argc, char** argv) {
  dos::HostClock clock;
  crtx::ExitRoutine exitRoutine;
  exitRoutine.InstallSignalHandlers();
  crtx::TtyDevice tty(exitRoutine);
  crtx::Console console(tty, clock, exitRoutine);
  const auto service = int14::OpenVector(std::getenv("INT14"), std::getenv("COMLINES"));
  // Under the PC-98 driver the keys type what the machine defines for them.
  crtx::KeyTable machineKeys;
  if (crtx::MachineKeyTable(std::getenv("INT14"), int14::ReadMachineKey, service.get(), machineKeys)) {
    console.SetKeyTable(machineKeys);
  }
  dos::BreakFlag breakFlag;
  terminal::Platform platform{console, exitRoutine, *service, clock, breakFlag};

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  exitRoutine.Exit(terminal::RunVexal(args, platform));
}
