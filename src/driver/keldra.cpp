#include "driver/keldra.h"

#include <string>

#include "common/text.h"

namespace driver {

namespace {
constexpr std::uint8_t kFnProbe = 4;

constexpr std::string_view kRateChoices =
    "give one of 38400 19200 9600 4800 2400 1200 600 300 150 75, then the port 1, 2 or 3 "
    "(keldra --help)";

// The console's message, then the reason on standard error.
int Refuse(Host& host, std::string_view message, const std::string& reason, int code) {
  host.writeLine(message);
  if (host.errorLine) host.errorLine(reason);
  return code;
}
}  // namespace

std::string_view PortText(std::span<const std::string_view> args) {
  if (args.size() >= 2 && (args[1] == "2" || args[1] == "3")) return args[1];
  return "1";
}

int RateIndex(std::string_view rateText) {
  for (std::size_t i = 0; i < kRateTexts.size(); ++i) {
    if (kRateTexts[i] == rateText) return static_cast<int>(i) + kFirstRateIndex;
  }
  return -1;
}

int RunKeldra(std::span<const std::string_view> args, Driver& driver, Host& host) {
  pc98::Machine& machine = driver.machine;
  host.writeLine(kBannerLine);
  host.writeLine(kCreditLine);
  driver.usart.ResetBuffers();

  pc98::Registers probe;
  probe.ax = static_cast<std::uint16_t>(kFnProbe << 8);
  probe.dx = 0;
  machine.Interrupt(kInt14Vector, probe);
  if (probe.ax == kProbeAnswer) {
    return Refuse(host, kAlreadyInstalled,
                  "a serial BIOS is installed already (INT 14h answers the probe): "
                  "keldra does not run inside keldra",
                  kExitInstalled);
  }
  if (args.empty()) {
    return Refuse(host, kNoRate, "no baud rate: " + std::string(kRateChoices), kExitBadArgument);
  }
  const std::string_view portText = PortText(args);
  const int rateIndex = RateIndex(args[0]);
  if (rateIndex < 0) {
    return Refuse(host, kBadRate,
                  "\"" + std::string(args[0]) + "\" is not a baud rate: " + std::string(kRateChoices),
                  kExitBadArgument);
  }
  const bool eightMhz = (machine.ReadByte(pc98::kWorkAreaSystemInfo) & pc98::kEightMhzSeries) != 0;
  const std::uint16_t divisor = (eightMhz ? kRateTableB : kRateTableA)[static_cast<std::size_t>(rateIndex)];
  const int port = portText[0] - '1';

  // Checked before anything is installed, so a refusal leaves the machine as it was.
  if (driver.usart.LineIndexOf(port) < 0) {
    return Refuse(host, kNoInterruptLine,
                  "port " + std::string(portText) +
                      ": the expansion board's interrupt line is not one the driver knows",
                  kExitBadArgument);
  }
  if (host.configFound && !host.configFound()) return kExitNoConfig;
  if (!host.openCarrier()) {
    return Refuse(host, kNoCarrier,
                  "the socket through which the terminal reaches the serial service cannot be "
                  "made in $TMPDIR (else /tmp)",
                  kExitBadArgument);
  }

  machine.Cli();
  driver.usart.InstallService(driver.service.Entry());
  machine.Sti();
  driver.keys.SaveFunctionKeys();
  driver.keys.SetFunctionKeys();
  driver.usart.SetUpPort(port, port == 0 ? divisor : static_cast<std::uint16_t>(rateIndex));
  host.writeLine(kInstalled);

  host.releaseHooks(true);
  vexal::Text<32> tail;
  tail.Append(kCommandTailStart);
  tail.Append(portText);
  tail.Append(kCommandTailEnd);
  const int status = host.runChild(tail.View());
  host.releaseHooks(false);

  driver.usart.RestorePort();
  driver.keys.RestoreFunctionKeys();
  return status;
}

}  // namespace driver
