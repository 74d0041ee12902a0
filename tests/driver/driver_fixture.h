// The driver's modules on a machine with fake lines and a log of every
// port write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/keldra.h"
#include "platform/pc98/fake_line.h"
#include "platform/pc98/machine.h"

namespace driver::tests {

using Write = std::pair<std::uint16_t, std::uint8_t>;

struct DriverFixture : ::testing::Test {
  explicit DriverFixture(pc98::MachineSettings s = {})
      : machine(s, {&lines[0], &lines[1], &lines[2]}), drv(machine) {
    machine.Out(0x02, 0x00);  // every master line open, so a mask shows as its bit
    machine.SetBusObserver([this](bool out, std::uint16_t port, std::uint8_t value) {
      if (out) writes.emplace_back(port, value);
    });
  }

  // Brings port's line in as the TNC would send it, one interrupt per byte.
  void Receive(int port, std::string_view bytes) {
    lines[port].Feed(bytes);
    while (machine.FeedLine(port)) {
      while (machine.DeliverInterrupt()) {
      }
    }
  }
  std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint8_t dl, std::uint8_t dh = 0) {
    pc98::Registers r;
    r.ax = static_cast<std::uint16_t>(ah << 8 | al);
    r.dx = static_cast<std::uint16_t>(dh << 8 | dl);
    machine.Interrupt(kInt14Vector, r);
    return r.ax;
  }
  void Install(int port, std::uint16_t divisorOrIndex) {
    drv.usart.InstallService(drv.service.Entry());
    ASSERT_TRUE(drv.usart.SetUpPort(port, divisorOrIndex));
    writes.clear();
  }
  // Puts count bytes into port's buffer as if received, without the line.
  void Fill(int port, std::uint16_t head, std::uint16_t tail) {
    drv.usart.Buffer(port).head = head;
    drv.usart.Buffer(port).tail = tail;
  }

  pc98::tests::FakeLine lines[3];
  pc98::Machine machine;
  Driver drv;
  std::vector<Write> writes;
};

}  // namespace driver::tests
