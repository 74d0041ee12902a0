#include "driver/int14_service.h"

namespace driver {

namespace {

constexpr std::uint8_t kFnRate = 0;
constexpr std::uint8_t kFnSend = 1;
constexpr std::uint8_t kFnReceive = 2;
constexpr std::uint8_t kFnStatus = 3;
constexpr std::uint8_t kFnProbe = 4;
constexpr std::uint8_t kFnHold = 5;
constexpr std::uint8_t kFnResume = 6;
// Signal port bits, active low.
constexpr std::uint8_t kSignalCd = 0x20;
constexpr std::uint8_t kSignalCs = 0x40;
constexpr std::uint8_t kSignalCi = 0x80;
constexpr int kPulsePauseCount = 100;

bool Served(std::uint8_t port) { return port < kPortCount; }

}  // namespace

Int14Service::Int14Service(pc98::Machine& machine, UsartDriver& usart)
    : machine_(machine), usart_(usart) {
  entry_ = machine_.InstallCode(kDriverSegment, [this](pc98::Registers& r) { Call(r); });
}

std::uint16_t Int14Service::Status(int port) {
  const PortTable& ports = kPorts[static_cast<std::size_t>(port)];
  const std::uint8_t status = machine_.In(ports.command);
  const auto active = static_cast<std::uint8_t>(~machine_.In(ports.signals));
  std::uint16_t word = 0;
  if ((status & kStatusTxReady) != 0) word |= kStatusCanSend;
  if (usart_.Waiting(port) != 0) word |= kStatusDataWaiting;
  if ((active & kSignalCd) != 0) word |= kStatusCarrier;
  if ((active & kSignalCi) != 0) word |= kStatusRing;
  if ((status & kStatusDsr) != 0) word |= kStatusDataSetReady;
  if ((active & kSignalCs) != 0) word |= kStatusClearToSend;
  return word;
}

void Int14Service::Call(pc98::Registers& r) {
  machine_.Cli();
  usart_.MaskInstalledLine();
  const std::uint8_t port = r.Dl();
  const std::uint8_t function = r.Ah();
  if (function == kFnProbe) {
    r.ax = Served(port) ? kProbeAnswer : 0;
  } else if (function == kFnRate) {
    // The divisor table has entries for 0..11 only; a higher index programs nothing.
    if (r.Al() < kRateIndices) usart_.SetRate(r.Al());
    r.ax = 0;
  } else if (!Served(port)) {
    // No port tables beyond 2: nothing is touched.
    r.ax = 0;
  } else if (function == kFnSend) {
    const PortTable& ports = kPorts[port];
    int reads = 0;
    while ((machine_.In(ports.command) & kStatusTxReady) == 0 && ++reads < kSendWaitReads) {
    }
    if (reads < kSendWaitReads) {
      machine_.Out(ports.data, r.Al());
    } else {
      r.SetAh(static_cast<std::uint8_t>(r.Ah() | kSendTimedOut));
    }
  } else if (function == kFnReceive) {
    ReceiveBuffer& b = usart_.Buffer(port);
    if (b.head != b.tail) {
      r.SetAl(b.bytes[b.tail]);
      b.tail = static_cast<std::uint16_t>((b.tail + 1) % kBufferSize);
    }
    r.SetAh(static_cast<std::uint8_t>(Status(port) >> 8));
  } else if (function == kFnStatus) {
    r.ax = Status(port);
  } else if (function == kFnHold) {
    usart_.RtsOff(port);
  } else if (function == kFnResume) {
    usart_.RtsOn(port);
  } else {
    // 7 and every higher code: a short RTS pulse, the terminal's break.
    usart_.RtsOff(port);
    volatile int sink = 0;
    for (int i = 1; i <= kPulsePauseCount; ++i) sink = i;
    (void)sink;
    usart_.RtsOn(port);
  }
  if (Served(port)) usart_.FlowCheck(port);
  usart_.UnmaskInstalledLine();
}

}  // namespace driver
