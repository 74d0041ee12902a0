#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace serial {
namespace {

struct Registers {
  std::uint8_t ah;
  std::uint8_t al;
  std::uint16_t dx;
  bool operator==(const Registers&) const = default;
};

// Records every interrupt and answers a fixed AX.
class RecordingInt14 final : public int14::Int14 {
 public:
  std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) override {
    calls.push_back({ah, al, dx});
    return answer;
  }
  void WaitInput(int, int) override {}
  std::vector<Registers> calls;
  std::uint16_t answer = 0;
};

TEST(SerialPortTest, EachCallLoadsItsFunctionAndThePortWithUpperByteZero) {
  struct Case {
    const char* name;
    void (*call)(SerialPort&, std::uint8_t port);
    std::uint8_t ah;
    std::uint8_t al;
  };
  const Case cases[] = {
      {"open", [](SerialPort& s, std::uint8_t p) { s.SerialOpen(p); }, 4, 0},
      {"ready", [](SerialPort& s, std::uint8_t p) { s.SerialReady(p); }, 3, 0},
      {"read", [](SerialPort& s, std::uint8_t p) { s.SerialRead(p); }, 2, 0},
      {"write 0", [](SerialPort& s, std::uint8_t p) { s.SerialWrite(p, 0); }, 1, 0},
      {"write 26", [](SerialPort& s, std::uint8_t p) { s.SerialWrite(p, 26); }, 1, 26},
      {"write 255", [](SerialPort& s, std::uint8_t p) { s.SerialWrite(p, 255); }, 1, 255},
      {"hold", [](SerialPort& s, std::uint8_t p) { s.SerialHold(p); }, 5, 0},
      {"resume", [](SerialPort& s, std::uint8_t p) { s.SerialResume(p); }, 6, 0},
      {"break", [](SerialPort& s, std::uint8_t p) { s.SerialBreak(p); }, 7, 0},
  };
  for (const Case& c : cases) {
    for (std::uint8_t port : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{255}}) {
      RecordingInt14 service;
      service.answer = 0xFFFF;  // every register bit set: only the named ones may count
      SerialPort serialPort(service);
      c.call(serialPort, port);
      ASSERT_EQ(service.calls.size(), 1u) << c.name;
      EXPECT_EQ(service.calls[0], (Registers{c.ah, c.al, port})) << c.name << " port " << +port;
    }
  }
}

TEST(SerialPortTest, ResultsReadOnlyTheRegistersTheServiceDefines) {
  RecordingInt14 service;
  SerialPort serialPort(service);
  struct Open {
    std::uint16_t ax;
    bool open;
  };
  for (Open c : {Open{0xAA55, true}, Open{0x55AA, false}, Open{0xAA54, false}, Open{0, false},
                 Open{0xFFFF, false}}) {
    service.answer = c.ax;
    EXPECT_EQ(serialPort.SerialOpen(0), c.open) << std::hex << c.ax;
  }
  struct Ready {
    std::uint16_t ax;
    bool ready;
  };
  for (Ready c : {Ready{0x0100, true}, Ready{0xFF00, true}, Ready{0x6100, true},
                  Ready{0x0000, false}, Ready{0x00FF, false}, Ready{0xFE00, false}}) {
    service.answer = c.ax;
    EXPECT_EQ(serialPort.SerialReady(0), c.ready) << std::hex << c.ax;
  }
  struct Read {
    std::uint16_t ax;
    std::uint8_t byte;
  };
  for (Read c : {Read{0x0000, 0}, Read{0x011A, 26}, Read{0xFFFF, 255}, Read{0x8000, 0}}) {
    service.answer = c.ax;
    EXPECT_EQ(serialPort.SerialRead(0), c.byte) << std::hex << c.ax;
  }
}

}  // namespace
}  // namespace serial
