#include "platform/pc98/i8251.h"

namespace pc98 {

namespace {
constexpr int kDataOffset = 0;
}  // namespace

std::uint8_t I8251::Read(int offset) {
  if (offset == kDataOffset) {
    rxFull_ = false;
    UpdateRxReady();
    return rx_;
  }
  std::uint8_t status = errors_;
  if (!txHeld_) status |= kStatusTxReady | kStatusTxEmpty;
  if (rxFull_) status |= kStatusRxReady;
  if (dsr_) status |= kStatusDsr;
  return status;
}

void I8251::Write(int offset, std::uint8_t value) {
  if (offset != kDataOffset) {
    WriteControl(value);
    return;
  }
  tx_ = value;
  txHeld_ = true;
  UpdateTransmit();
}

void I8251::WriteControl(std::uint8_t value) {
  switch (phase_) {
    case Phase::kMode:
      mode_ = value;
      // A synchronous mode is followed by one or two sync characters. This
      // is why three zero bytes reach the command phase from any phase.
      if ((value & kModeFactorMask) == 0) {
        phase_ = (value & kModeSingleSync) != 0 ? Phase::kSync2 : Phase::kSync1;
      } else {
        phase_ = Phase::kCommand;
      }
      return;
    case Phase::kSync1:
      phase_ = Phase::kSync2;
      return;
    case Phase::kSync2:
      phase_ = Phase::kCommand;
      return;
    case Phase::kCommand:
      break;
  }
  if ((value & kCmdInternalReset) != 0) {
    // Back to the mode phase with the transmitter, receiver and modem
    // outputs off.
    phase_ = Phase::kMode;
    command_ = 0;
    errors_ = 0;
    rxFull_ = false;
    txHeld_ = false;
  } else {
    command_ = value;
    if ((value & kCmdErrorReset) != 0) errors_ = 0;
  }
  UpdateRts();
  UpdateRxReady();
  UpdateTransmit();
}

void I8251::Receive(std::uint8_t byte) {
  if (!RxEnabled()) return;  // the receiver ignores RxD while disabled
  if (rxFull_) errors_ |= kStatusOverrun;
  rx_ = byte;
  rxFull_ = true;
  UpdateRxReady();
}

void I8251::SetDsr(bool active) { dsr_ = active; }

void I8251::UpdateRts() {
  const bool rts = Rts();
  if (rts == rtsLine_) return;
  rtsLine_ = rts;
  if (OnRts) OnRts(rts);
}

void I8251::UpdateRxReady() {
  const bool ready = rxFull_ && RxEnabled();
  if (ready == rxReadyLine_) return;
  rxReadyLine_ = ready;
  if (OnRxReady) OnRxReady(ready);
}

void I8251::UpdateTransmit() {
  if (!txHeld_ || (command_ & kCmdTxEnable) == 0 || phase_ != Phase::kCommand) return;
  txHeld_ = false;
  if (OnTransmit) OnTransmit(tx_);
}

}  // namespace pc98
