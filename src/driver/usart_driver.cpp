#include "driver/usart_driver.h"

namespace driver {

namespace {

constexpr int kIoPauseCount = 100;
constexpr int kSetRatePauseCount = 3;
constexpr std::uint16_t kIndexMask = kBufferSize - 1;

std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

void BusyCount(int to) {
  volatile int sink = 0;
  for (int i = 1; i <= to; ++i) sink = i;
  (void)sink;
}

}  // namespace

UsartDriver::UsartDriver(pc98::Machine& machine) : machine_(machine) {
  for (int p = 0; p < kPortCount; ++p) {
    handlers_[static_cast<std::size_t>(p)] =
        machine_.InstallCode(kDriverSegment, [this, p](pc98::Registers&) { ReceiveInterrupt(p); });
  }
}

void UsartDriver::ResetBuffers() {
  for (ReceiveBuffer& b : buffers_) b.head = b.tail = 0;
}

void UsartDriver::IoPause() {
  BusyCount(kIoPauseCount);
  ++pauses_;
}

void UsartDriver::OutPaused(std::uint16_t port, std::uint8_t value) {
  machine_.Out(port, value);
  IoPause();
}

int UsartDriver::LineIndexOf(int port) {
  if (port == 0) return kBuiltInLineIndex;
  int index = machine_.In(kPorts[static_cast<std::size_t>(port)].lineRegister) & kLineIndexMask;
  // The second channel reports IR5 and IR6 as 4 and 5.
  if (port == 2 && (index == 4 || index == 5)) index -= 3;
  return index < static_cast<int>(kInterruptLines.size()) ? index : -1;
}

void UsartDriver::SetUpUsart(int port) {
  const std::uint16_t command = kPorts[static_cast<std::size_t>(port)].command;
  for (int i = 0; i < kUsartSettleCount; ++i) OutPaused(command, kUsartSettle);
  OutPaused(command, kUsartReset);
  OutPaused(command, kUsartMode);
  OutPaused(command, kCommandRtsOn);
}

bool UsartDriver::SetUpPort(int port, std::uint16_t divisorOrRateIndex) {
  if (port < 0 || port >= kPortCount) return false;
  const int index = LineIndexOf(port);
  if (index < 0) return false;
  const PortTable& ports = kPorts[static_cast<std::size_t>(port)];
  const InterruptLine& line = kInterruptLines[static_cast<std::size_t>(index)];
  machine_.Cli();
  installedLine_ = index;
  installedPort_ = port;
  if (port == 0) {
    OutPaused(kTimerControl, kCounter2SquareWave);
    OutPaused(kTimerCounter2, Low(divisorOrRateIndex));
    OutPaused(kTimerCounter2, High(divisorOrRateIndex));
    OutPaused(kMasterMask, machine_.In(kMasterMask) | line.maskBit);
  } else {
    OutPaused(kMasterMask, machine_.In(kMasterMask) | line.maskBit);
    OutPaused(ports.rateControl, kBoardRateControl);
    OutPaused(ports.rate, Low(divisorOrRateIndex));
  }
  SetUpUsart(port);
  savedLineVector_ = machine_.GetVector(line.vector);
  machine_.SetVector(line.vector, handlers_[static_cast<std::size_t>(port)]);
  OutPaused(kMasterMask, machine_.In(kMasterMask) & line.unmaskAnd);
  OutPaused(kSlaveMask, machine_.In(kSlaveMask) | kSlaveLine4);
  if (port == 0) {
    OutPaused(kSystemPort, machine_.In(kSystemPort) | kRxInterruptEnable);
  } else {
    OutPaused(ports.lineRegister, kRxInterruptEnable);
  }
  machine_.Sti();
  return true;
}

void UsartDriver::InstallService(pc98::FarPointer service) {
  savedInt14_ = machine_.GetVector(kInt14Vector);
  machine_.SetVector(kInt14Vector, service);
}

void UsartDriver::RestorePort() {
  machine_.SetVector(kInt14Vector, savedInt14_);
  if (installedLine_ < 0) return;
  const InterruptLine& line = kInterruptLines[static_cast<std::size_t>(installedLine_)];
  machine_.SetVector(line.vector, savedLineVector_);
  MaskInstalledLine();
}

void UsartDriver::MaskInstalledLine() {
  if (installedLine_ < 0) return;
  const InterruptLine& line = kInterruptLines[static_cast<std::size_t>(installedLine_)];
  machine_.Out(kMasterMask, machine_.In(kMasterMask) | line.maskBit);
}

void UsartDriver::UnmaskInstalledLine() {
  if (installedLine_ < 0) return;
  const InterruptLine& line = kInterruptLines[static_cast<std::size_t>(installedLine_)];
  machine_.Out(kMasterMask, machine_.In(kMasterMask) & line.unmaskAnd);
}

std::uint16_t UsartDriver::Waiting(int port) const {
  const ReceiveBuffer& b = buffers_[static_cast<std::size_t>(port)];
  return static_cast<std::uint16_t>((b.head - b.tail) & kIndexMask);
}

bool UsartDriver::AnyWaiting() const {
  for (int p = 0; p < kPortCount; ++p) {
    if (Waiting(p) != 0) return true;
  }
  return false;
}

std::size_t UsartDriver::TakeReceived(int port, std::uint8_t* out, std::size_t max) {
  if (port < 0 || port >= kPortCount) return 0;
  MaskInstalledLine();
  ReceiveBuffer& b = buffers_[static_cast<std::size_t>(port)];
  std::size_t n = 0;
  while (n < max && b.tail != b.head) {
    out[n++] = b.bytes[b.tail];
    b.tail = static_cast<std::uint16_t>((b.tail + 1) & kIndexMask);
  }
  FlowCheck(port);
  UnmaskInstalledLine();
  return n;
}

void UsartDriver::FlowCheck(int port) {
  const std::uint16_t count = Waiting(port);
  if (count > kRtsOffAbove) {
    RtsOff(port);
  } else if (count < kRtsOnBelow) {
    RtsOn(port);
  }
}

void UsartDriver::RtsOff(int port) {
  machine_.Out(kPorts[static_cast<std::size_t>(port)].command, kCommandRtsOff);
}

void UsartDriver::RtsOn(int port) {
  machine_.Out(kPorts[static_cast<std::size_t>(port)].command, kCommandRtsOn);
}

void UsartDriver::SetRate(std::uint8_t index) {
  const std::uint16_t divisor = kRateTableA[index];
  machine_.Out(kTimerControl, kCounter2SquareWave);
  machine_.Out(kTimerCounter2, Low(divisor));
  BusyCount(kSetRatePauseCount);
  machine_.Out(kTimerCounter2, High(divisor));
}

void UsartDriver::ReceiveInterrupt(int port) {
  const PortTable& ports = kPorts[static_cast<std::size_t>(port)];
  ReceiveBuffer& b = buffers_[static_cast<std::size_t>(port)];
  while ((machine_.In(ports.command) & kStatusRxReady) != 0) {
    FlowCheck(port);
    const std::uint8_t byte = machine_.In(ports.data);
    // A full ring keeps what it holds: storing would move head onto tail
    // and turn 1023 waiting bytes into none.
    if (Waiting(port) == kBufferSize - 1) continue;
    b.bytes[b.head] = byte;
    b.head = static_cast<std::uint16_t>((b.head + 1) & kIndexMask);
  }
  machine_.Out(kMasterCommand, kEndOfInterrupt);
}

}  // namespace driver
