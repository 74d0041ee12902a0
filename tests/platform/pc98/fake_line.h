// A line side for the machine's USARTs in tests: bytes to receive are
// queued, everything the machine does to the line is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/int14/endpoint.h"

namespace pc98::tests {

class FakeLine final : public int14::Endpoint {
 public:
  bool Open() override {
    ++opens;
    open = canOpen;
    return open;
  }
  void Close() override { open = false; }
  int Fd() const override { return open ? fd : -1; }
  long Read(std::uint8_t* data, std::size_t capacity) override {
    if (gone) return -1;
    std::size_t n = 0;
    while (n < capacity && !incoming.empty()) {
      data[n++] = incoming.front();
      incoming.pop_front();
      ++reads;
    }
    return static_cast<long>(n);
  }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    sent.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  void SetRts(bool active) override { rts.push_back(active); }
  void SendBreak() override {}
  bool SetRate(std::uint32_t bitsPerSecond) override {
    rates.push_back(bitsPerSecond);
    return true;
  }

  void Feed(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

  bool canOpen = true;
  bool open = false;
  bool gone = false;
  int opens = 0;
  int fd = -1;
  long reads = 0;
  std::deque<std::uint8_t> incoming;
  std::string sent;
  std::vector<bool> rts;
  std::vector<std::uint32_t> rates;
};

}  // namespace pc98::tests
