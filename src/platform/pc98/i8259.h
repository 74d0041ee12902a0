// Intel 8259A programmable interrupt controller, in the fixed-priority,
// edge-triggered, non-specific-EOI use of the PC-98's master and slave.
//
// Offset 0: ICW1 (bit 4 set), OCW2 (bits 4-3 = 00) and OCW3 (bits 4-3 = 01);
// reads give the request register, or the in-service register after OCW3
// asked for it. Offset 1: the mask register (OCW1), and ICW2..ICW4 during
// initialisation. The chip decodes offset 0 on its own, so an OCW2 or OCW3
// written in the middle of the initialisation acts at once and the sequence
// still waits for its next word at offset 1. A request line that rises sets
// its bit in the request register; the controller asks the CPU (OnInterrupt)
// while a request is unmasked and no request of equal or higher priority is
// in service. An acknowledge that finds no request (it went away between
// INT and INTA) answers with line 7 and puts nothing in service.
#pragma once

#include <cstdint>
#include <functional>

namespace pc98 {

class I8259 {
 public:
  static constexpr std::uint8_t kIcw1 = 0x10;
  static constexpr std::uint8_t kIcw1NeedIcw4 = 0x01;
  static constexpr std::uint8_t kIcw1Single = 0x02;
  static constexpr std::uint8_t kOcwSelectMask = 0x18;
  static constexpr std::uint8_t kOcw3 = 0x08;
  static constexpr std::uint8_t kOcw2Eoi = 0x20;
  static constexpr std::uint8_t kOcw2Specific = 0x40;
  static constexpr std::uint8_t kOcw2LevelMask = 0x07;
  static constexpr std::uint8_t kOcw3ReadIsr = 0x03;
  static constexpr std::uint8_t kOcw3ReadIrr = 0x02;

  // The line an acknowledge answers with when nothing is pending.
  static constexpr int kSpuriousLine = 7;
  // The initialisation word expected next at offset 1; kReady: mask writes.
  enum class InitState : std::uint8_t { kReady, kIcw2, kIcw3, kIcw4 };

  explicit I8259(std::uint8_t vectorBase) : vectorBase_(vectorBase) {}

  std::function<void(bool)> OnInterrupt;  // the INT output

  std::uint8_t Read(int offset) const;
  void Write(int offset, std::uint8_t value);

  // Input pin of request line 0..7.
  void SetLine(int line, bool level);
  // The CPU acknowledges: the highest-priority pending request goes into
  // service and its line is returned; with none pending, kSpuriousLine.
  int Acknowledge();

  std::uint8_t VectorOf(int line) const { return static_cast<std::uint8_t>(vectorBase_ + line); }
  std::uint8_t Mask() const { return imr_; }
  std::uint8_t Requests() const { return irr_; }
  std::uint8_t InService() const { return isr_; }
  int EoiCount() const { return eoiCount_; }
  bool Pending() const { return PendingLine() >= 0; }
  InitState Initialisation() const { return init_; }

 private:
  int PendingLine() const;
  void UpdateInterrupt();

  std::uint8_t vectorBase_;
  std::uint8_t imr_ = 0xFF;  // all lines masked until the BIOS opens them
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t levels_ = 0;  // the pins as they are now
  InitState init_ = InitState::kReady;
  bool single_ = false;
  bool needIcw4_ = false;
  bool readIsr_ = false;
  int eoiCount_ = 0;
  bool intLine_ = false;
};

}  // namespace pc98
