// The USART driver: set-up and restore of one serial port, the receive
// interrupt handlers that fill a ring buffer per port, and the RTS flow
// control that keeps the buffers from overflowing.
//
// Everything goes through the machine's I/O bus and vector table as the
// driver would on the hardware; the port numbers live in the tables below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pc98/machine.h"

namespace driver {

inline constexpr int kPortCount = 3;
inline constexpr std::size_t kBufferSize = 1024;
inline constexpr std::uint16_t kRtsOffAbove = 1008;  // leaves 15 bytes for a late sender
inline constexpr std::uint16_t kRtsOnBelow = 128;

// The code segment the driver's handlers are placed in.
inline constexpr std::uint16_t kDriverSegment = 0x1000;

struct PortTable {
  std::uint16_t data;
  std::uint16_t command;      // command (write) and status (read)
  std::uint16_t signals;      // CD, CS, CI, active low in bits 5, 6, 7
  std::uint16_t lineRegister; // board: interrupt line (read), enable (write); 0 for none
  std::uint16_t rateControl;  // board; 0 for none
  std::uint16_t rate;         // board; 0 for none
};
inline constexpr std::array<PortTable, kPortCount> kPorts = {{
    {0x30, 0x32, 0x33, 0, 0, 0},
    {0xB1, 0xB3, 0xB0, 0xB0, 0xD3, 0xD1},
    {0xB9, 0xBB, 0xB2, 0xB2, 0xD7, 0xD5},
}};

struct InterruptLine {
  std::uint8_t maskBit;    // OR into the master's mask to mask
  std::uint8_t vector;
  std::uint8_t unmaskAnd;  // AND into the master's mask to unmask
};
inline constexpr std::array<InterruptLine, 4> kInterruptLines = {{
    {0x08, 0x0B, 0xF7},  // IR3
    {0x20, 0x0D, 0xDF},  // IR5
    {0x40, 0x0E, 0xBF},  // IR6
    {0x10, 0x0C, 0xEF},  // IR4
}};
inline constexpr int kBuiltInLineIndex = 3;

// Divisors of 8253 counter 2 by rate index (2 = 38400 ... 11 = 75 bit/s).
inline constexpr std::size_t kRateIndices = 12;
inline constexpr std::uint8_t kFirstRateIndex = 2;
inline constexpr std::array<std::uint16_t, kRateIndices> kRateTableA = {
    0, 0, 1, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};  // 2.4576 MHz clock
inline constexpr std::array<std::uint16_t, kRateIndices> kRateTableB = {
    0, 0, 0, 0, 13, 26, 52, 104, 208, 416, 832, 1664};  // 1.9968 MHz clock

// I/O ports and bytes of the set-up.
inline constexpr std::uint16_t kMasterCommand = 0x00;
inline constexpr std::uint16_t kMasterMask = 0x02;
inline constexpr std::uint16_t kSlaveMask = 0x0A;
inline constexpr std::uint16_t kSystemPort = 0x35;
inline constexpr std::uint16_t kTimerCounter2 = 0x75;
inline constexpr std::uint16_t kTimerControl = 0x77;
inline constexpr std::uint8_t kCounter2SquareWave = 0xB6;  // counter 2, LSB then MSB, mode 3, binary
inline constexpr std::uint8_t kSlaveLine4 = 0x10;  // its vector is 14h, the service's
inline constexpr std::uint8_t kRxInterruptEnable = 0x01;
inline constexpr std::uint8_t kBoardRateControl = 0xF2;
inline constexpr std::uint8_t kLineIndexMask = 0x07;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;
inline constexpr std::uint8_t kUsartSettle = 0x00;  // three times: reach the command phase
inline constexpr int kUsartSettleCount = 3;
inline constexpr std::uint8_t kUsartReset = 0x40;
inline constexpr std::uint8_t kUsartMode = 0x4E;     // async x16, 8 bits, no parity, 1 stop
inline constexpr std::uint8_t kCommandRtsOn = 0x37;  // TxEN, DTR, RxE, ER, RTS
inline constexpr std::uint8_t kCommandRtsOff = 0x17;
inline constexpr std::uint8_t kStatusTxReady = 0x01;
inline constexpr std::uint8_t kStatusRxReady = 0x02;
inline constexpr std::uint8_t kStatusDsr = 0x80;
inline constexpr std::uint8_t kInt14Vector = 0x14;

struct ReceiveBuffer {
  std::array<std::uint8_t, kBufferSize> bytes{};
  std::uint16_t head = 0;  // written by the receive handler
  std::uint16_t tail = 0;  // read by the service
};

class UsartDriver {
 public:
  explicit UsartDriver(pc98::Machine& machine);

  void ResetBuffers();
  // The interrupt-line index port 0..2 would use, or -1 when the board
  // reports a line that the table has no entry for.
  int LineIndexOf(int port);
  // port 0 takes a divisor, ports 1 and 2 a rate index. False (and nothing
  // touched) when the port has no usable interrupt line.
  bool SetUpPort(int port, std::uint16_t divisorOrRateIndex);
  void RestorePort();
  void FlowCheck(int port);
  void SetRate(std::uint8_t index);
  void RtsOff(int port);
  void RtsOn(int port);
  void IoPause();

  // Saves the INT 14h vector and points it at the service.
  void InstallService(pc98::FarPointer service);

  ReceiveBuffer& Buffer(int port) { return buffers_[static_cast<std::size_t>(port)]; }
  std::uint16_t Waiting(int port) const;
  bool AnyWaiting() const;
  // Takes at most max waiting bytes of the port, oldest first, as that many
  // receive calls of the service would (the line masked meanwhile, the flow
  // check after); the count. A port beyond the tables gives none.
  std::size_t TakeReceived(int port, std::uint8_t* out, std::size_t max);
  int InstalledLine() const { return installedLine_; }
  int InstalledPort() const { return installedPort_; }
  void MaskInstalledLine();
  void UnmaskInstalledLine();
  // How many IoPause loops ran (the pauses are a contract of the set-up).
  int Pauses() const { return pauses_; }

 private:
  void ReceiveInterrupt(int port);
  void OutPaused(std::uint16_t port, std::uint8_t value);
  void SetUpUsart(int port);

  pc98::Machine& machine_;
  std::array<ReceiveBuffer, kPortCount> buffers_{};
  std::array<pc98::FarPointer, kPortCount> handlers_{};
  pc98::FarPointer savedInt14_{};
  pc98::FarPointer savedLineVector_{};
  int installedLine_ = -1;
  int installedPort_ = -1;
  int pauses_ = 0;
};

}  // namespace driver
