// UnixClient: the INT 14h service of a driver across a Unix socket.
//
// Connects on the first call. A call is one request and its answer; when the
// driver has gone away every call answers 0, so the probe fails as with no
// service. WaitInput sleeps until the driver says that received data waits
// or a line changed, instead of polling it; answers are read asleep too.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/int14/int14.h"
#include "platform/int14/unix_protocol.h"

namespace int14 {

using KeyBlock = std::array<std::uint8_t, kKeyAnswerSize>;

class UnixClient final : public Int14 {
 public:
  explicit UnixClient(std::string path);
  ~UnixClient() override;
  UnixClient(const UnixClient&) = delete;
  UnixClient& operator=(const UnixClient&) = delete;

  std::uint16_t Call(std::uint8_t ah, std::uint8_t al, std::uint16_t dx) override;
  void WaitInput(int extraFd, int timeoutMs) override;
  // One exchange for the whole burst.
  std::size_t ReceiveBurst(std::uint8_t port, std::uint8_t* out, std::size_t max) override;
  // The service is gone once a connection that worked has broken: the
  // driver has ended, and with it every line. Otherwise the driver's own
  // view of the port's line, asked at most every kStateIntervalMs (the
  // terminal looks at every pass of its loop).
  LineState State(std::uint8_t port) override;
  // Key 1..56 of the machine's function-key service; false without a driver.
  bool ReadFunctionKey(int key, KeyBlock& block);

 private:
  bool Connected();
  bool Exchange(const std::uint8_t (&request)[kRequestSize], std::uint8_t* answer, std::size_t size);
  // Sends a request, taking the answer of a wait still open first.
  bool Send(const std::uint8_t (&request)[kRequestSize]);
  bool ReadAll(std::uint8_t* data, std::size_t size);
  void Drop();
  void TakeWaitAnswer(const std::uint8_t (&answer)[kAnswerSize]);

  std::string path_;
  int fd_ = -1;
  bool waitOpen_ = false;  // a wait request is still to be answered
  std::uint64_t lastConnectMs_ = 0;
  bool everTried_ = false;
  bool gone_ = false;
  // The last answer to a state request, and when and for which port it came.
  std::array<std::uint8_t, kStateAnswerSize> state_{};
  bool stateKnown_ = false;
  std::uint8_t statePort_ = 0;
  std::uint64_t stateAtMs_ = 0;
};

inline constexpr std::uint64_t kStateIntervalMs = 200;

// The function-key read for the console kit: false unless service is a
// UnixClient that reached its driver.
bool ReadMachineKey(Int14& service, int key, std::uint8_t (&block)[kKeyAnswerSize]);

}  // namespace int14
