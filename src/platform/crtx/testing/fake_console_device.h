// A scripted console for tests: keys typed in, everything written recorded.
//
// Keys can be queued for a moment of the fake clock; a Read that waits with
// nothing ready moves that clock on (to the next key, or by the whole
// timeout), so code that waits for keys runs on fake time. Test-only: it
// allocates freely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crtx/console_device.h"
#include "platform/dos/testing/fake_clock.h"

namespace crtx {

class FakeConsoleDevice final : public ConsoleDevice {
 public:
  // Without a clock every typed key is ready at once and waits return at once
  // (still counted for Starved).
  FakeConsoleDevice() = default;
  explicit FakeConsoleDevice(dos::FakeClock& clock) : clock_(&clock) {}

  // Thrown by a waiting Read when nothing has been typed for StarvedAfterMs
  // of fake time, or by a second wait without a limit while nothing is
  // typed, so that a test whose code waits for a key it will never get fails
  // instead of hanging.
  struct Starved {};
  static constexpr std::uint64_t kDefaultStarvedAfterMs = 3600 * 1000;

  // Queues bytes typed now.
  void Type(std::string_view bytes) { TypeAt(bytes, Now()); }
  // Queues bytes that arrive when the fake clock reaches atMs.
  void Type(std::string_view bytes, std::uint64_t atMs) { TypeAt(bytes, atMs); }
  // Called when a Read is about to wait with nothing ready, so a test can
  // type the answer to a prompt it sees in Output().
  void OnWait(std::function<void(FakeConsoleDevice&)> hook) { onWait_ = std::move(hook); }
  void SetStarvedAfterMs(std::uint64_t ms) { starvedAfterMs_ = ms; }
  void SetWindowSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  bool WindowSize(int& rows, int& columns) const override {
    rows = rows_;
    columns = columns_;
    return true;
  }

  const std::string& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  // Bytes typed but not read yet.
  std::size_t Pending() const { return keys_.size(); }
  // When the next byte typed arrives (none: nothing is typed).
  std::optional<std::uint64_t> NextKeyAtMs() const {
    if (keys_.empty()) return std::nullopt;
    return keys_.front().atMs;
  }
  bool Released() const { return released_; }
  int ReleaseCount() const { return releaseCount_; }
  int WriteCalls() const { return writeCalls_; }
  int ReadCalls() const { return readCalls_; }

  void Write(const std::uint8_t* data, std::size_t n) override {
    ++writeCalls_;
    output_.append(reinterpret_cast<const char*>(data), n);
  }

  std::size_t Read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    ++readCalls_;
    if (!ReadyNow() && timeoutMs != 0) {
      if (keys_.empty() && onWait_) onWait_(*this);
      if (timeoutMs > 0) {
        Wait(static_cast<std::uint64_t>(timeoutMs));
      } else {
        WaitForKey();
      }
    }
    std::size_t count = 0;
    while (count < n && ReadyNow()) {
      data[count++] = keys_.front().byte;
      keys_.pop_front();
    }
    return count;
  }

  int InputFd() const override { return -1; }
  void Release() override {
    released_ = true;
    ++releaseCount_;
  }
  void Acquire() override { released_ = false; }

 private:
  struct Key {
    std::uint8_t byte;
    std::uint64_t atMs;
  };

  std::uint64_t Now() const { return clock_ ? clock_->MonotonicMs() : 0; }
  bool ReadyNow() const { return !keys_.empty() && (!clock_ || keys_.front().atMs <= Now()); }

  void TypeAt(std::string_view bytes, std::uint64_t atMs) {
    // Keys stay in time order; a key scheduled earlier than the last one
    // queued arrives with it.
    if (!keys_.empty()) atMs = std::max(atMs, keys_.back().atMs);
    for (char c : bytes) keys_.push_back({static_cast<std::uint8_t>(c), atMs});
    starvedMs_ = 0;
    emptyWaits_ = 0;
  }

  // A wait without a limit: to the next key. With none typed only a signal
  // could end it: it comes back once, as the signal's wake would end it, and
  // is starved when it comes to nothing again.
  void WaitForKey() {
    if (keys_.empty()) {
      if (emptyWaits_++ > 0) throw Starved{};
      return;
    }
    if (clock_) clock_->Advance(keys_.front().atMs - Now());
  }

  void Wait(std::uint64_t timeoutMs) {
    if (!keys_.empty()) {
      if (clock_) clock_->Advance(std::min(timeoutMs, keys_.front().atMs - Now()));
      return;
    }
    if (clock_) clock_->Advance(timeoutMs);
    starvedMs_ += timeoutMs;
    if (starvedMs_ >= starvedAfterMs_) throw Starved{};
  }

  dos::FakeClock* clock_ = nullptr;
  std::deque<Key> keys_;
  std::string output_;
  std::function<void(FakeConsoleDevice&)> onWait_;
  std::uint64_t starvedAfterMs_ = kDefaultStarvedAfterMs;
  std::uint64_t starvedMs_ = 0;
  int emptyWaits_ = 0;
  bool released_ = false;
  int rows_ = 24;
  int columns_ = 80;
  int releaseCount_ = 0;
  int writeCalls_ = 0;
  int readCalls_ = 0;
};

}  // namespace crtx
