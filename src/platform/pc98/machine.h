// Machine: the emulated PC-98 as the serial BIOS driver meets it.
//
// An I/O bus with the device models mapped on their ports in one table: the
// built-in port's 8251A (0x30/0x32) and its signal port (0x33), the 8253
// (0x71..0x77, counter 2 the built-in port's baud clock), the 8259A master
// (0x00/0x02) and slave (0x08/0x0A), system port 0x35 (bit 0 enables the
// built-in port's receive interrupt), and the extension board's two channels
// (8251A at 0xB1/0xB3 and 0xB9/0xBB; 0xB0/0xB2 read the signals and the
// interrupt-line jumper and take the interrupt enable; 0xD3/0xD1 and
// 0xD7/0xD5 its rate control and rate index). Low memory holds the vector
// table and the BIOS work area. Handler code is host code installed at a far
// address; INT DCh is the machine's function-key ROM service.
//
// Each USART's line side is a host endpoint: bytes written leave on it, RTS
// from the command byte and the programmed rate are applied to it, and the
// CPU loop moves one received byte at a time from it into the receive
// register, only while the register is empty and RTS is active. A line that
// fails is closed and marked lost; when to try it again is the driver's
// choice (ReopenLine).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/int14/endpoint.h"
#include "platform/pc98/i8251.h"
#include "platform/pc98/i8253.h"
#include "platform/pc98/i8259.h"
#include "platform/pc98/registers.h"

namespace pc98 {

inline constexpr int kSerialPorts = 3;  // the built-in port, the board's two channels
inline constexpr int kFunctionKeys = 56;
inline constexpr std::size_t kKeyBlockSize = 16;
using KeyBlock = std::array<std::uint8_t, kKeyBlockSize>;

// The BIOS work-area byte whose bit 7 tells the clock series.
inline constexpr std::uint32_t kWorkAreaSystemInfo = 0x0501;
inline constexpr std::uint8_t kEightMhzSeries = 0x80;
// Baud clock of the built-in port: 2.4576 MHz, or 1.9968 MHz on an 8 MHz-series machine.
inline constexpr std::uint32_t kBaudClockHz = 2457600;
inline constexpr std::uint32_t kBaudClock8MhzHz = 1996800;
inline constexpr std::uint32_t kUsartClockFactor = 16;  // the mode's clock x16
inline constexpr int kBaudCounter = 2;

// Vectors the hardware uses: the master's lines are 08h..0Fh, the slave's 10h..17h.
inline constexpr std::uint8_t kMasterVectorBase = 0x08;
inline constexpr std::uint8_t kSlaveVectorBase = 0x10;
inline constexpr int kCascadeLine = 7;  // the slave reaches the master on IR7
inline constexpr std::uint8_t kFunctionKeyVector = 0xDC;
// INT DCh, CL: read one key's block into DS:DX, write it from DS:DX; AX = key.
inline constexpr std::uint8_t kKeyServiceRead = 0x0C;
inline constexpr std::uint8_t kKeyServiceWrite = 0x0D;

// What the signal ports show: active lines read as 0 (CD bit 5, CS bit 6, CI bit 7).
struct Signals {
  bool cd = true;
  bool cs = true;
  bool ci = false;
  bool dsr = true;
};

struct MachineSettings {
  bool eightMhzSeries = false;
  // The board's interrupt-line jumpers as 0xB0 and 0xB2 report them (bits 0-2).
  std::uint8_t board1LineIndex = 0;  // IR3
  std::uint8_t board2LineIndex = 4;  // IR5
  std::array<Signals, kSerialPorts> signals{};
};

class Machine {
 public:
  using Handler = std::function<void(Registers&)>;
  // Every bus access: out (true) or in, the port, the value.
  using BusObserver = std::function<void(bool out, std::uint16_t port, std::uint8_t value)>;

  // lines[k] is port k's line side; null for a port with no line.
  Machine(const MachineSettings& settings, std::array<int14::Endpoint*, kSerialPorts> lines);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  void SetBusObserver(BusObserver observer) { observer_ = std::move(observer); }

  // Low memory, 0000:0000 to 0000:FFFF.
  static constexpr std::uint32_t kMemorySize = 0x10000;
  std::uint8_t ReadByte(std::uint32_t address) const;
  void WriteByte(std::uint32_t address, std::uint8_t value);

  FarPointer GetVector(std::uint8_t number) const;
  void SetVector(std::uint8_t number, FarPointer address);
  // Places a handler's code at the next free address of the segment.
  FarPointer InstallCode(std::uint16_t segment, Handler handler);

  void Cli() { flags_ = static_cast<std::uint16_t>(flags_ & ~kInterruptFlag); }
  void Sti() { flags_ |= kInterruptFlag; }
  bool InterruptsEnabled() const { return (flags_ & kInterruptFlag) != 0; }

  // A software interrupt: the handler runs with interrupts disabled and the
  // caller's flags come back afterwards, as INT and IRET do. A vector that
  // points at no installed code returns the registers unchanged.
  void Interrupt(std::uint8_t number, Registers& registers);
  // Delivers one pending hardware interrupt while interrupts are enabled.
  // True when a handler ran.
  bool DeliverInterrupt();

  // Line side of port k.
  bool WantsByte(int port) const;     // the line is open, RTS on, the register empty
  int LineFd(int port) const;         // for poll; -1 while closed
  bool FeedLine(int port);            // moves at most one byte; true when one moved
  // Bytes already read from the line in a block and not yet given to the
  // USART: FeedLine moves them without the line's descriptor being readable.
  std::size_t LineHeld(int port) const;
  bool LineOpen(int port) const { return Channel(port).open; }
  // The line failed or would not open; it stays closed until ReopenLine.
  bool LineLost(int port) const { return Channel(port).lost; }
  // Tries a lost line again; true when it is open afterwards.
  bool ReopenLine(int port);
  // How often an open line was lost, and why the last time.
  std::uint32_t LineLosses(int port) const { return Channel(port).losses; }
  std::string_view LineLossReason(int port) const { return Channel(port).lossReason; }
  std::uint32_t LineRate(int port) const { return Channel(port).rate; }

  I8251& Usart(int port) { return Channel(port).usart; }
  I8259& Master() { return master_; }
  I8259& Slave() { return slave_; }
  I8253& Timer() { return timer_; }
  std::uint8_t SystemPort() const { return systemPort_; }
  bool BoardInterruptEnabled(int channel) const { return Channel(channel).interruptEnabled; }
  void SetSignals(int port, const Signals& signals);

  KeyBlock Key(int key) const;  // 1..56
  void SetKey(int key, const KeyBlock& block);

 private:
  enum class Device : std::uint8_t {
    kMaster, kSlave, kUsart, kSignals, kSystemPort, kTimer, kRateControl, kRate
  };
  struct PortMapping {
    std::uint16_t port;
    Device device;
    int unit;    // which USART / signal port / board channel
    int offset;  // register of the device
  };
  // One serial port: its USART, its line side and the board's registers of it.
  static constexpr std::size_t kLineReadAhead = 256;
  struct SerialChannel {
    int14::Endpoint* line = nullptr;
    I8251 usart;
    Signals signals;
    bool open = false;
    bool lost = false;
    std::uint32_t losses = 0;
    std::string lossReason;
    std::uint32_t rate = int14::kDefaultRate;
    bool interruptEnabled = false;  // the board's channels: 0xB0/0xB2 bit 0
    std::uint8_t rateControl = 0;
    // The line is read in blocks, so a received byte costs no system call of
    // its own; the USART still takes them one at a time.
    std::array<std::uint8_t, kLineReadAhead> readAhead{};
    std::size_t aheadStart = 0;
    std::size_t aheadCount = 0;
  };
  static const PortMapping* Find(std::uint16_t port);
  SerialChannel& Channel(int port) { return channels_[static_cast<std::size_t>(port)]; }
  const SerialChannel& Channel(int port) const { return channels_[static_cast<std::size_t>(port)]; }

  std::uint8_t SignalPort(int port) const;
  void KeyService(Registers& r);
  void ApplyRate(int port, std::uint32_t rate);
  void LineCommandChanged(int port);
  bool OpenLine(int port);
  // The open line failed; error is the errno of the read or send.
  void CloseLine(int port, int error);
  void UpdateIrqs();
  int MasterLineOfBoard(int channel) const;

  MachineSettings settings_;
  std::array<SerialChannel, kSerialPorts> channels_{};
  I8253 timer_;
  I8259 master_{kMasterVectorBase};
  I8259 slave_{kSlaveVectorBase};
  std::uint8_t systemPort_ = 0;
  std::vector<std::uint8_t> memory_;
  std::vector<Handler> code_;  // code_[i] lives at offset i of its segment
  std::vector<FarPointer> codeAddress_;
  std::array<KeyBlock, kFunctionKeys> keys_{};
  std::uint16_t flags_ = kInterruptFlag;
  BusObserver observer_;
};

// Rate in bit/s of the built-in port for a count of 8253 counter 2.
std::uint32_t RateOfCount(std::uint32_t clockHz, std::uint16_t count);
// Rate in bit/s of a board rate index 2..11 (38400 down to 75); 0 for others.
std::uint32_t RateOfIndex(std::uint8_t index);

}  // namespace pc98
