// Intel 8251A USART, as the driver sees it through its two registers.
//
//        +--------+
//   D0-7 | 8251A  | TxD  -> line (OnTransmit)
//   C/D  |        | RxD  <- line (Receive)
//        |        | RTS  -> line (OnRts)     DTR -> kept, not wired
//        |        | RxRDY-> interrupt (OnRxReady)
//        |        | DSR  <- SetDsr
//        +--------+
//
// Offset 0 is the data register, offset 1 the control (write) and status
// (read) register. The model holds what the driver can observe: the
// mode/sync/command sequence after reset, the status bits, RTS and DTR from
// the command byte, and a one-byte receive register. A byte written while
// the transmitter is enabled leaves at once, so TxRDY only drops while the
// transmitter is disabled and a byte is held.
#pragma once

#include <cstdint>
#include <functional>

namespace pc98 {

class I8251 {
 public:
  // Mode byte: bits 1-0 baud factor (00 synchronous), 3-2 character length,
  // 5-4 parity, 7-6 stop bits (synchronous: bit 7 single sync character).
  static constexpr std::uint8_t kModeFactorMask = 0x03;
  static constexpr std::uint8_t kModeSingleSync = 0x80;
  // Command byte.
  static constexpr std::uint8_t kCmdTxEnable = 0x01;
  static constexpr std::uint8_t kCmdDtr = 0x02;
  static constexpr std::uint8_t kCmdRxEnable = 0x04;
  static constexpr std::uint8_t kCmdSendBreak = 0x08;
  static constexpr std::uint8_t kCmdErrorReset = 0x10;
  static constexpr std::uint8_t kCmdRts = 0x20;
  static constexpr std::uint8_t kCmdInternalReset = 0x40;
  static constexpr std::uint8_t kCmdHunt = 0x80;
  // Status byte.
  static constexpr std::uint8_t kStatusTxReady = 0x01;
  static constexpr std::uint8_t kStatusRxReady = 0x02;
  static constexpr std::uint8_t kStatusTxEmpty = 0x04;
  static constexpr std::uint8_t kStatusParityError = 0x08;
  static constexpr std::uint8_t kStatusOverrun = 0x10;
  static constexpr std::uint8_t kStatusFramingError = 0x20;
  static constexpr std::uint8_t kStatusSyncDetect = 0x40;
  static constexpr std::uint8_t kStatusDsr = 0x80;

  // Which byte the control register takes next.
  enum class Phase : std::uint8_t { kMode, kSync1, kSync2, kCommand };

  std::function<void(std::uint8_t)> OnTransmit;
  std::function<void(bool)> OnRts;
  std::function<void(bool)> OnRxReady;

  std::uint8_t Read(int offset);
  void Write(int offset, std::uint8_t value);

  // Line side: a byte arrives on RxD. A byte that arrives while the register
  // still holds one overwrites it and sets the overrun flag, as the chip does.
  void Receive(std::uint8_t byte);
  void SetDsr(bool active);

  bool RxFull() const { return rxFull_; }
  bool RxEnabled() const { return (command_ & kCmdRxEnable) != 0; }
  bool Rts() const { return (command_ & kCmdRts) != 0; }
  bool Dtr() const { return (command_ & kCmdDtr) != 0; }
  Phase NextControl() const { return phase_; }
  std::uint8_t Mode() const { return mode_; }
  std::uint8_t Command() const { return command_; }

 private:
  void WriteControl(std::uint8_t value);
  void UpdateRts();
  void UpdateRxReady();
  void UpdateTransmit();

  Phase phase_ = Phase::kMode;  // the chip comes out of reset expecting a mode
  std::uint8_t mode_ = 0;
  std::uint8_t command_ = 0;
  std::uint8_t errors_ = 0;  // parity, overrun, framing
  std::uint8_t rx_ = 0;
  bool rxFull_ = false;
  std::uint8_t tx_ = 0;
  bool txHeld_ = false;
  bool dsr_ = false;
  bool rtsLine_ = false;
  bool rxReadyLine_ = false;
};

}  // namespace pc98
