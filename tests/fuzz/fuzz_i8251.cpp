// The 8251A model under any sequence of register accesses and line events:
// it must not crash, and what it reports must stay consistent with itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/pc98/i8251.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc98::I8251 u;
  bool rtsLine = false;
  bool rxLine = false;
  int transmitted = 0;
  u.OnRts = [&](bool on) {
    Check(on != rtsLine);  // told only on a change
    rtsLine = on;
  };
  u.OnRxReady = [&](bool on) {
    Check(on != rxLine);
    rxLine = on;
  };
  u.OnTransmit = [&](std::uint8_t) { ++transmitted; };
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t op = data[i] & 0x07;
    const std::uint8_t value = data[i + 1];
    switch (op) {
      case 0: u.Write(1, value); break;
      case 1: u.Write(0, value); break;
      case 2: {
        u.Read(0);
        Check((u.Read(1) & pc98::I8251::kStatusRxReady) == 0);
        break;
      }
      case 3: u.Receive(value); break;
      case 4: u.SetDsr((value & 1) != 0); break;
      default: {
        const std::uint8_t status = u.Read(1);
        Check(((status & pc98::I8251::kStatusRxReady) != 0) == u.RxFull());
        Check(((status & pc98::I8251::kStatusDsr) != 0) == ((status & 0x80) != 0));
        break;
      }
    }
    Check(rtsLine == u.Rts());
    Check(rxLine == (u.RxFull() && u.RxEnabled()));
    if (u.NextControl() != pc98::I8251::Phase::kCommand) Check(!u.Rts());
  }
  return transmitted >= 0 ? 0 : 1;
}
