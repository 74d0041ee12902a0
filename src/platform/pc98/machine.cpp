#include "platform/pc98/machine.h"

#include <algorithm>
#include <cerrno>

namespace pc98 {

namespace {

constexpr std::uint8_t kSignalCd = 0x20;
constexpr std::uint8_t kSignalCs = 0x40;
constexpr std::uint8_t kSignalCi = 0x80;
constexpr std::uint8_t kLineIndexMask = 0x07;
constexpr std::uint8_t kSystemPortRxInterrupt = 0x01;  // built-in port's RxRDY interrupt
constexpr std::uint8_t kBoardInterruptEnable = 0x01;
constexpr int kBuiltInLine = 4;  // master IR4
// Master lines of the board's interrupt-line table, by index; together
// they are every line a serial port can use (the built-in port's IR4 too).
constexpr std::array<int, 4> kBoardLines = {3, 5, 6, 4};
// Board rate indices: 2 is 38400 bit/s, each next index half the rate.
constexpr std::uint8_t kFirstRateIndex = 2;
constexpr std::uint8_t kLastRateIndex = 11;
constexpr std::uint32_t kFastestRate = 38400;
// Count 1 is below what the counter's square-wave mode can divide by; the
// machine gives the line the fastest standard rate instead of 153600.
constexpr std::uint16_t kCountTooSmall = 1;
constexpr std::uint16_t kRomSegment = 0xFD80;
constexpr FarPointer kRomIret = {kRomSegment, 0};
constexpr std::uint32_t kVectorBytes = 4;

}  // namespace

const Machine::PortMapping* Machine::Find(std::uint16_t port) {
  static constexpr PortMapping kMap[] = {
      {0x00, Device::kMaster, 0, 0},       {0x02, Device::kMaster, 0, 1},
      {0x08, Device::kSlave, 0, 0},        {0x0A, Device::kSlave, 0, 1},
      {0x30, Device::kUsart, 0, 0},        {0x32, Device::kUsart, 0, 1},
      {0x33, Device::kSignals, 0, 0},      {0x35, Device::kSystemPort, 0, 0},
      {0x71, Device::kTimer, 0, 0},        {0x73, Device::kTimer, 0, 1},
      {0x75, Device::kTimer, 0, 2},        {0x77, Device::kTimer, 0, 3},
      {0xB0, Device::kSignals, 1, 0},      {0xB1, Device::kUsart, 1, 0},
      {0xB3, Device::kUsart, 1, 1},        {0xB2, Device::kSignals, 2, 0},
      {0xB9, Device::kUsart, 2, 0},        {0xBB, Device::kUsart, 2, 1},
      {0xD1, Device::kRate, 1, 0},         {0xD3, Device::kRateControl, 1, 0},
      {0xD5, Device::kRate, 2, 0},         {0xD7, Device::kRateControl, 2, 0},
  };
  for (const PortMapping& m : kMap) {
    if (m.port == port) return &m;
  }
  return nullptr;
}

std::uint32_t RateOfCount(std::uint32_t clockHz, std::uint16_t count) {
  if (count == kCountTooSmall) return kFastestRate;
  const std::uint32_t divisor = count == 0 ? I8253::kZeroCount : count;
  return clockHz / (kUsartClockFactor * divisor);
}

std::uint32_t RateOfIndex(std::uint8_t index) {
  if (index < kFirstRateIndex || index > kLastRateIndex) return 0;
  return kFastestRate >> (index - kFirstRateIndex);
}

Machine::Machine(const MachineSettings& settings, std::array<int14::Endpoint*, kSerialPorts> lines)
    : settings_(settings), memory_(kMemorySize, 0) {
  if (settings_.eightMhzSeries) memory_[kWorkAreaSystemInfo] |= kEightMhzSeries;
  for (int n = 0; n < 256; ++n) SetVector(static_cast<std::uint8_t>(n), kRomIret);
  code_.emplace_back();  // the ROM's IRET at offset 0
  codeAddress_.push_back(kRomIret);
  SetVector(kFunctionKeyVector, InstallCode(kRomSegment, [this](Registers& r) { KeyService(r); }));

  // The ROM's own key set: F1..F10 show their names and type nothing.
  for (int k = 1; k <= 10; ++k) {
    KeyBlock block{0xFE, ' ', 'f', static_cast<std::uint8_t>(k < 10 ? '0' + k : '1'),
                   static_cast<std::uint8_t>(k < 10 ? ' ' : '0'), ' '};
    keys_[static_cast<std::size_t>(k - 1)] = block;
  }

  for (int p = 0; p < kSerialPorts; ++p) {
    SerialChannel& c = Channel(p);
    c.line = lines[static_cast<std::size_t>(p)];
    c.signals = settings_.signals[static_cast<std::size_t>(p)];
    I8251& u = c.usart;
    u.SetDsr(c.signals.dsr);
    u.OnTransmit = [this, p](std::uint8_t byte) {
      if (!Channel(p).open) return;
      errno = 0;
      if (!Channel(p).line->Write(&byte, 1)) CloseLine(p, errno);
    };
    u.OnRts = [this, p](bool active) {
      if (Channel(p).open) Channel(p).line->SetRts(active);
    };
    u.OnRxReady = [this](bool) { UpdateIrqs(); };
  }
  timer_.OnCount = [this](int counter, std::uint16_t count) {
    if (counter != kBaudCounter) return;
    const bool eight = (memory_[kWorkAreaSystemInfo] & kEightMhzSeries) != 0;
    ApplyRate(0, RateOfCount(eight ? kBaudClock8MhzHz : kBaudClockHz, count));
  };
  slave_.OnInterrupt = [this](bool level) { master_.SetLine(kCascadeLine, level); };
}

std::uint8_t Machine::In(std::uint16_t port) {
  std::uint8_t value = 0xFF;  // an open bus reads all ones
  if (const PortMapping* m = Find(port)) {
    switch (m->device) {
      case Device::kMaster: value = master_.Read(m->offset); break;
      case Device::kSlave: value = slave_.Read(m->offset); break;
      case Device::kUsart: value = Channel(m->unit).usart.Read(m->offset); break;
      case Device::kSignals: value = SignalPort(m->unit); break;
      case Device::kSystemPort: value = systemPort_; break;
      case Device::kTimer: value = timer_.Read(m->offset); break;
      case Device::kRateControl: value = Channel(m->unit).rateControl; break;
      case Device::kRate: break;
    }
  }
  if (observer_) observer_(false, port, value);
  return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  if (observer_) observer_(true, port, value);
  const PortMapping* m = Find(port);
  if (m == nullptr) return;
  switch (m->device) {
    case Device::kMaster: master_.Write(m->offset, value); break;
    case Device::kSlave: slave_.Write(m->offset, value); break;
    case Device::kUsart:
      Channel(m->unit).usart.Write(m->offset, value);
      if (m->offset == 1) LineCommandChanged(m->unit);
      break;
    case Device::kSignals:
      Channel(m->unit).interruptEnabled = (value & kBoardInterruptEnable) != 0;
      UpdateIrqs();
      break;
    case Device::kSystemPort:
      systemPort_ = value;
      UpdateIrqs();
      break;
    case Device::kTimer: timer_.Write(m->offset, value); break;
    case Device::kRateControl: Channel(m->unit).rateControl = value; break;
    case Device::kRate:
      if (const std::uint32_t rate = RateOfIndex(value); rate != 0) ApplyRate(m->unit, rate);
      break;
  }
}

std::uint8_t Machine::SignalPort(int port) const {
  const Signals& s = Channel(port).signals;
  std::uint8_t value = kSignalCd | kSignalCs | kSignalCi;  // all inactive: high
  if (s.cd) value = static_cast<std::uint8_t>(value & ~kSignalCd);
  if (s.cs) value = static_cast<std::uint8_t>(value & ~kSignalCs);
  if (s.ci) value = static_cast<std::uint8_t>(value & ~kSignalCi);
  if (port == 1) value |= settings_.board1LineIndex & kLineIndexMask;
  if (port == 2) value |= settings_.board2LineIndex & kLineIndexMask;
  return value;
}

void Machine::SetSignals(int port, const Signals& signals) {
  Channel(port).signals = signals;
  Channel(port).usart.SetDsr(signals.dsr);
}

int Machine::MasterLineOfBoard(int channel) const {
  std::uint8_t index = (channel == 1 ? settings_.board1LineIndex : settings_.board2LineIndex) &
                       kLineIndexMask;
  // The second channel's jumper reports IR5 and IR6 as 4 and 5.
  if (channel == 2 && (index == 4 || index == 5)) index = static_cast<std::uint8_t>(index - 3);
  return index < kBoardLines.size() ? kBoardLines[index] : -1;  // no line: never interrupts
}

void Machine::UpdateIrqs() {
  std::uint8_t levels = 0;
  const I8251& builtIn = Channel(0).usart;
  if (builtIn.RxFull() && builtIn.RxEnabled() && (systemPort_ & kSystemPortRxInterrupt) != 0) {
    levels |= static_cast<std::uint8_t>(1u << kBuiltInLine);
  }
  for (int channel = 1; channel < kSerialPorts; ++channel) {
    const SerialChannel& c = Channel(channel);
    const int line = MasterLineOfBoard(channel);
    if (line >= 0 && c.usart.RxFull() && c.usart.RxEnabled() && c.interruptEnabled) {
      levels |= static_cast<std::uint8_t>(1u << line);
    }
  }
  // Ports jumpered onto the same line share it, wired-or.
  for (int line : kBoardLines) master_.SetLine(line, (levels & (1u << line)) != 0);
}

std::uint8_t Machine::ReadByte(std::uint32_t address) const {
  return address < kMemorySize ? memory_[address] : 0xFF;
}

void Machine::WriteByte(std::uint32_t address, std::uint8_t value) {
  if (address < kMemorySize) memory_[address] = value;
}

FarPointer Machine::GetVector(std::uint8_t number) const {
  const std::uint32_t a = number * kVectorBytes;
  return {static_cast<std::uint16_t>(memory_[a + 2] | memory_[a + 3] << 8),
          static_cast<std::uint16_t>(memory_[a] | memory_[a + 1] << 8)};
}

void Machine::SetVector(std::uint8_t number, FarPointer address) {
  const std::uint32_t a = number * kVectorBytes;
  memory_[a] = static_cast<std::uint8_t>(address.offset);
  memory_[a + 1] = static_cast<std::uint8_t>(address.offset >> 8);
  memory_[a + 2] = static_cast<std::uint8_t>(address.segment);
  memory_[a + 3] = static_cast<std::uint8_t>(address.segment >> 8);
}

FarPointer Machine::InstallCode(std::uint16_t segment, Handler handler) {
  std::uint16_t offset = 0;
  for (const FarPointer& a : codeAddress_) {
    if (a.segment == segment) offset = std::max<std::uint16_t>(offset, static_cast<std::uint16_t>(a.offset + 1));
  }
  code_.push_back(std::move(handler));
  codeAddress_.push_back({segment, offset});
  return {segment, offset};
}

void Machine::Interrupt(std::uint8_t number, Registers& registers) {
  const FarPointer target = GetVector(number);
  const std::uint16_t saved = flags_;
  for (std::size_t i = 0; i < code_.size(); ++i) {
    if (codeAddress_[i] == target && code_[i]) {
      Cli();
      registers.flags = saved;
      code_[i](registers);
      break;
    }
  }
  flags_ = saved;  // IRET
}

bool Machine::DeliverInterrupt() {
  if (!InterruptsEnabled() || !master_.Pending()) return false;
  const int line = master_.Acknowledge();
  std::uint8_t vector = master_.VectorOf(line);
  // A slave whose request went away answers with its spurious line, as on
  // the board; the handler there finds nothing in service.
  if (line == kCascadeLine) vector = slave_.VectorOf(slave_.Acknowledge());
  Registers r;
  Interrupt(vector, r);
  return true;
}

void Machine::KeyService(Registers& r) {
  if (r.ax < 1 || r.ax > kFunctionKeys) return;  // no such key: no effect
  const std::uint32_t block = (static_cast<std::uint32_t>(r.ds) << 4) + r.dx;
  if (block + kKeyBlockSize > kMemorySize) return;
  KeyBlock& key = keys_[static_cast<std::size_t>(r.ax - 1)];
  if (r.Cl() == kKeyServiceRead) {
    std::copy(key.begin(), key.end(), memory_.begin() + block);
  } else if (r.Cl() == kKeyServiceWrite) {
    std::copy(memory_.begin() + block, memory_.begin() + block + kKeyBlockSize, key.begin());
  }
}

KeyBlock Machine::Key(int key) const { return keys_[static_cast<std::size_t>(key - 1)]; }
void Machine::SetKey(int key, const KeyBlock& block) { keys_[static_cast<std::size_t>(key - 1)] = block; }

void Machine::ApplyRate(int port, std::uint32_t rate) {
  SerialChannel& c = Channel(port);
  c.rate = rate;
  if (c.open) c.line->SetRate(rate);
}

// A USART that the driver has enabled brings its line up.
void Machine::LineCommandChanged(int port) {
  const SerialChannel& c = Channel(port);
  const bool enabled = (c.usart.Command() & (I8251::kCmdTxEnable | I8251::kCmdRxEnable)) != 0;
  if (enabled && !c.open && !c.lost) OpenLine(port);
}

bool Machine::OpenLine(int port) {
  SerialChannel& c = Channel(port);
  if (c.line == nullptr) return false;
  if (!c.line->Open()) {
    c.lost = true;
    return false;
  }
  c.open = true;
  c.lost = false;
  c.line->SetRate(c.rate);
  c.line->SetRts(c.usart.Rts());
  return true;
}

void Machine::CloseLine(int port, int error) {
  SerialChannel& c = Channel(port);
  if (!c.open) return;
  c.lossReason = int14::LossReason(*c.line, error);
  ++c.losses;
  c.line->Close();
  c.open = false;
  c.lost = true;
  c.aheadCount = 0;  // what a lost line had sent is gone with it
}

bool Machine::ReopenLine(int port) {
  if (!Channel(port).lost) return Channel(port).open;
  return OpenLine(port);
}

bool Machine::WantsByte(int port) const {
  const SerialChannel& c = Channel(port);
  return c.open && c.usart.RxEnabled() && c.usart.Rts() && !c.usart.RxFull();
}

int Machine::LineFd(int port) const {
  const SerialChannel& c = Channel(port);
  return c.open ? c.line->Fd() : -1;
}

bool Machine::FeedLine(int port) {
  if (!WantsByte(port)) return false;
  SerialChannel& c = Channel(port);
  if (c.aheadCount == 0) {
    errno = 0;
    const long n = c.line->Read(c.readAhead.data(), c.readAhead.size());
    if (n < 0) {
      CloseLine(port, errno);
      return false;
    }
    if (n == 0) return false;
    c.aheadStart = 0;
    c.aheadCount = static_cast<std::size_t>(n);
  }
  c.usart.Receive(c.readAhead[c.aheadStart++]);
  --c.aheadCount;
  return true;
}

std::size_t Machine::LineHeld(int port) const { return Channel(port).aheadCount; }

}  // namespace pc98
