#include "platform/pc98/i8259.h"

namespace pc98 {

namespace {
constexpr int kLines = 8;
constexpr std::uint8_t kVectorBaseMask = 0xF8;  // ICW2: the low three bits are the line
constexpr std::uint8_t Bit(int line) { return static_cast<std::uint8_t>(1u << line); }
}  // namespace

std::uint8_t I8259::Read(int offset) const {
  if (offset != 0) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void I8259::Write(int offset, std::uint8_t value) {
  if (offset == 0) {
    if ((value & kIcw1) != 0) {
      // Initialisation: the mask is cleared, status reads go back to the
      // request register, and ICW2 (and ICW3 unless single, ICW4 when asked
      // for) follow at offset 1.
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      readIsr_ = false;
      needIcw4_ = (value & kIcw1NeedIcw4) != 0;
      single_ = (value & kIcw1Single) != 0;
      init_ = InitState::kIcw2;
    } else if ((value & kOcwSelectMask) == kOcw3) {
      if ((value & kOcw3ReadIsr) == kOcw3ReadIsr) readIsr_ = true;
      else if ((value & kOcw3ReadIsr) == kOcw3ReadIrr) readIsr_ = false;
    } else if ((value & kOcw2Eoi) != 0) {
      ++eoiCount_;
      if ((value & kOcw2Specific) != 0) {
        isr_ = static_cast<std::uint8_t>(isr_ & ~Bit(value & kOcw2LevelMask));
      } else {
        for (int line = 0; line < kLines; ++line) {
          if ((isr_ & Bit(line)) != 0) {
            isr_ = static_cast<std::uint8_t>(isr_ & ~Bit(line));
            break;
          }
        }
      }
    }
    UpdateInterrupt();
    return;
  }
  switch (init_) {
    case InitState::kIcw2:
      vectorBase_ = static_cast<std::uint8_t>(value & kVectorBaseMask);
      init_ = !single_ ? InitState::kIcw3 : needIcw4_ ? InitState::kIcw4 : InitState::kReady;
      return;
    case InitState::kIcw3:
      init_ = needIcw4_ ? InitState::kIcw4 : InitState::kReady;
      return;
    case InitState::kIcw4:
      init_ = InitState::kReady;
      return;
    case InitState::kReady:
      break;
  }
  imr_ = value;
  UpdateInterrupt();
}

void I8259::SetLine(int line, bool level) {
  if (line < 0 || line >= kLines) return;
  const bool was = (levels_ & Bit(line)) != 0;
  if (level) {
    levels_ |= Bit(line);
    if (!was) irr_ |= Bit(line);  // edge-triggered: a rising edge requests
  } else {
    levels_ = static_cast<std::uint8_t>(levels_ & ~Bit(line));
    // A request withdrawn before it was acknowledged goes away with its line.
    irr_ = static_cast<std::uint8_t>(irr_ & ~Bit(line));
  }
  UpdateInterrupt();
}

int I8259::PendingLine() const {
  for (int line = 0; line < kLines; ++line) {
    if ((isr_ & Bit(line)) != 0) return -1;  // equal or higher priority in service
    if ((irr_ & ~imr_ & Bit(line)) != 0) return line;
  }
  return -1;
}

int I8259::Acknowledge() {
  const int line = PendingLine();
  if (line < 0) return kSpuriousLine;
  irr_ = static_cast<std::uint8_t>(irr_ & ~Bit(line));
  isr_ |= Bit(line);
  UpdateInterrupt();
  return line;
}

void I8259::UpdateInterrupt() {
  const bool pending = PendingLine() >= 0;
  if (pending == intLine_) return;
  intLine_ = pending;
  if (OnInterrupt) OnInterrupt(pending);
}

}  // namespace pc98
