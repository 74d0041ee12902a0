// The INT 14h service: the handler of software interrupt 14h that answers
// the terminal's serial calls for ports 0, 1 and 2 from the receive buffers
// and the USARTs.
#pragma once

#include <cstdint>

#include "driver/usart_driver.h"
#include "platform/pc98/machine.h"

namespace driver {

inline constexpr std::uint16_t kProbeAnswer = 0xAA55;
// Status word of function 3.
inline constexpr std::uint16_t kStatusCanSend = 0x2000;
inline constexpr std::uint16_t kStatusDataWaiting = 0x0100;
inline constexpr std::uint16_t kStatusCarrier = 0x88;
inline constexpr std::uint16_t kStatusRing = 0x44;
inline constexpr std::uint16_t kStatusDataSetReady = 0x22;
inline constexpr std::uint16_t kStatusClearToSend = 0x11;
// A send whose USART never shows TxRDY gives up after this many status
// reads and sets this bit in AH; the byte is not written.
inline constexpr int kSendWaitReads = 65536;
inline constexpr std::uint8_t kSendTimedOut = 0x80;

class Int14Service {
 public:
  Int14Service(pc98::Machine& machine, UsartDriver& usart);

  // Where the handler's code lives, for the vector.
  pc98::FarPointer Entry() const { return entry_; }
  void Call(pc98::Registers& r);
  std::uint16_t Status(int port);

 private:
  pc98::Machine& machine_;
  UsartDriver& usart_;
  pc98::FarPointer entry_{};
};

}  // namespace driver
