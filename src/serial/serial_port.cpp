#include "serial/serial_port.h"

namespace serial {

namespace {

// DX carries the port with its upper byte 0.
std::uint16_t Dx(std::uint8_t port) { return port; }
std::uint8_t Ah(std::uint16_t ax) { return static_cast<std::uint8_t>(ax >> 8); }
std::uint8_t Al(std::uint16_t ax) { return static_cast<std::uint8_t>(ax & 0xFF); }
constexpr std::uint8_t kDataReadyBit = 0x01;

}  // namespace

SerialPort::SerialPort(int14::Int14& service) : service_(service) {}

bool SerialPort::SerialOpen(std::uint8_t port) {
  return service_.Call(int14::kFnProbe, 0, Dx(port)) == int14::kProbeAnswer;
}

bool SerialPort::SerialReady(std::uint8_t port) {
  return (Ah(service_.Call(int14::kFnStatus, 0, Dx(port))) & kDataReadyBit) != 0;
}

std::uint8_t SerialPort::SerialRead(std::uint8_t port) {
  return Al(service_.Call(int14::kFnRead, 0, Dx(port)));
}

std::size_t SerialPort::SerialReadBurst(std::uint8_t port, std::uint8_t* out, std::size_t max) {
  return service_.ReceiveBurst(port, out, max);
}

void SerialPort::SerialWrite(std::uint8_t port, std::uint8_t byte) {
  service_.Call(int14::kFnWrite, byte, Dx(port));
}

void SerialPort::SerialHold(std::uint8_t port) { service_.Call(int14::kFnHold, 0, Dx(port)); }

void SerialPort::SerialResume(std::uint8_t port) { service_.Call(int14::kFnResume, 0, Dx(port)); }

void SerialPort::SerialBreak(std::uint8_t port) { service_.Call(int14::kFnBreak, 0, Dx(port)); }

long SerialPort::SerialWriteBlock(std::uint8_t port, const std::uint8_t* data, std::size_t n) {
  return service_.WriteBlock(port, data, n);
}

void SerialPort::SerialWaitRoom(std::uint8_t port, int extraFd, int timeoutMs) {
  service_.WaitRoom(port, extraFd, timeoutMs);
}

void SerialPort::SerialEndOfMessage(std::uint8_t port) { service_.EndOfMessage(port); }

}  // namespace serial
