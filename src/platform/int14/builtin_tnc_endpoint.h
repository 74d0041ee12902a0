// The built-in TNC: a line whose far side is the TNC core (prompt,
// commands, converse and transparent mode, as a TNC-2), in front of a KISS
// TNC with our own AX.25 link, or a modem program's AGW interface with its
// own. The modem's line is an endpoint of its own (a serial device or a TCP
// stream), which this one drives; when it goes away this line is lost too,
// and the service reopens both.
//
// A TNC runs on its own, whether or not the terminal calls the service (it
// pauses for seconds between the steps of a transfer): a thread of the
// endpoint answers the modem's line and the cores' timers while the line is
// open, and every entry from the service takes the same lock. The service
// waits on one descriptor, an event that stays signalled while the TNC has
// bytes for the host or the modem's line is gone.
//
// The core is the TNC core (tnc::Tnc in the program, a fake in tests); it
// offers PowerOn, FromHost, Break, SetRts, Tick, NextDeadline, ToHost (a
// byte queue), NextRequest, PopRequest and FromRadio. The radio side is a
// KissRadio or an AgwRadio.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "ax25/data_link.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"
#include "tnc/radio_side.h"

namespace int14 {

namespace builtin_tnc {

inline constexpr std::size_t kBlock = 4096;
// Passes of requests, events and timers per service call, so that a burst
// settles without letting one line hold the service.
inline constexpr int kRounds = 16;
// Bytes already waiting when the modem's line opens are dropped, up to this
// many: a modem program keeps writing frames into its port while nobody
// reads it, and they are old news.
inline constexpr std::size_t kStaleBytesMax = 1 << 20;

inline ax25::Micros Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<ax25::Micros>(t.tv_sec) * ax25::kMicrosPerSecond +
         static_cast<ax25::Micros>(t.tv_nsec) / 1000;
}

// The core's requests to the radio side and the radio's events to the core,
// in passes until nothing moves (at most kRounds), with both cores' timers.
template <typename TncCore, typename Radio>
void Exchange(TncCore& tnc, Radio& radio, ax25::Micros now) {
  for (int round = 0; round < kRounds; ++round) {
    bool moved = false;
    while (const tnc::RadioRequest* r = tnc.NextRequest()) {
      if (!radio.Take(*r, now)) break;
      tnc.PopRequest();
      moved = true;
    }
    while (const tnc::RadioEvent* e = radio.PeekEvent()) {
      if (!tnc.FromRadio(*e, now)) break;
      radio.PopEvent();
      moved = true;
    }
    radio.Tick(now);
    tnc.Tick(now);
    // What the timers just raised (a link that gave up, a frame to send) is
    // passed on now: nothing else may wake the TNC before its next deadline.
    if (!moved && radio.PeekEvent() == nullptr && tnc.NextRequest() == nullptr) break;
  }
}

}  // namespace builtin_tnc

template <typename TncCore, typename Radio>
class BuiltInTncEndpoint final : public Endpoint {
 public:
  static constexpr std::string_view kStreamLost =
      "the AGW stream went out of step (a frame longer than AGW allows)";

  BuiltInTncEndpoint(std::unique_ptr<Endpoint> line, std::uint8_t radioPort)
      : line_(std::move(line)), radio_(radioPort) {}
  ~BuiltInTncEndpoint() override {
    Close();
    for (int fd : {epoll_, timer_, event_, stop_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Open() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (open_) return true;
      if (epoll_ < 0 && !MakeWakeups()) return false;
      if (!line_->Open()) return false;
      const ax25::Micros now = builtin_tnc::Now();
      DropStaleInput();
      radio_.LineOpened();
      inCount_ = outCount_ = 0;
      lost_ = false;
      lineFd_ = line_->Fd();
      if (lineFd_ >= 0) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = lineFd_;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, lineFd_, &e);
        lineWatched_ = true;
      }
      open_ = true;
      if (!poweredOn_) {
        tnc_.PowerOn(now);
        poweredOn_ = true;
      }
      Step(now);
    }
    // Signals stay with the program's own thread, whose waits they are
    // meant to end (a hang-up, a terminal stop): the worker blocks them all.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    worker_ = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
  }

  void Close() override {
    if (worker_.joinable()) {
      std::uint64_t one = 1;
      if (write(stop_, &one, sizeof one) < 0) {
      }
      worker_.join();
      std::uint64_t value = 0;
      if (read(stop_, &value, sizeof value) < 0) {
      }  // cleared for the next open
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_) return;
    if (lineFd_ >= 0 && lineWatched_) epoll_ctl(epoll_, EPOLL_CTL_DEL, lineFd_, nullptr);
    lineFd_ = -1;
    lineWatched_ = false;
    line_->Close();
    open_ = false;
  }

  int Fd() const override { return open_ ? event_ : -1; }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_ || lost_) return -1;
    const std::size_t n = tnc_.ToHost().Pop(data, capacity);
    // The host made room: what waited for it moves on.
    Step(builtin_tnc::Now());
    return lost_ && n == 0 ? -1 : static_cast<long>(n);
  }

  // A byte the TNC has no room for waits until the radio side has taken
  // from its queues, as a line that holds its input makes a write wait, up
  // to the same bound; after a write ran into it, later ones try once.
  bool Write(const std::uint8_t* data, std::size_t n) override {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!open_ || lost_) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const auto since = std::chrono::steady_clock::now();
      while (!tnc_.FromHost(data[i], builtin_tnc::Now())) {
        if (!Step(builtin_tnc::Now())) return false;
        if (tnc_.FromHost(data[i], builtin_tnc::Now())) break;
        const auto bound = since + std::chrono::milliseconds(kWriteStallMs);
        if (stalled_ || room_.wait_until(hold, bound) == std::cv_status::timeout) {
          stalled_ = true;
          return false;
        }
        if (!open_ || lost_) return false;
      }
      stalled_ = false;
    }
    return Step(builtin_tnc::Now());
  }

  void SetRts(bool active) override {
    std::lock_guard<std::mutex> hold(mutex_);
    tnc_.SetRts(active, builtin_tnc::Now());
    if (open_) Step(builtin_tnc::Now());
  }
  void SendBreak() override {
    std::lock_guard<std::mutex> hold(mutex_);
    tnc_.Break(builtin_tnc::Now());
    if (open_) Step(builtin_tnc::Now());
  }
  // The TNC is in this process: any rate the terminal sets is its rate.
  bool SetRate(std::uint32_t) override { return true; }

  // Why the modem's line did not open or went away, as that line says.
  std::string_view OpenError() const override { return line_->OpenError(); }
  std::string_view LostReason() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (radio_.Failed()) return kStreamLost;
    return line_->LostReason();
  }

  // The core, for its settings before the line first opens.
  TncCore& Core() { return tnc_; }

 private:
  bool MakeWakeups() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || timer_ < 0 || event_ < 0 || stop_ < 0) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = timer_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &e) != 0) return false;
    e.data.fd = stop_;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &e) == 0;
  }

  // The worker: the modem's line and the timer, until Close.
  void Run() {
    for (;;) {
      std::array<epoll_event, 3> ready{};
      const int n = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), -1);
      if (n < 0 && errno != EINTR) return;
      for (int i = 0; i < n; ++i) {
        if (ready[static_cast<std::size_t>(i)].data.fd == stop_) return;
      }
      std::lock_guard<std::mutex> hold(mutex_);
      Step(builtin_tnc::Now());
      room_.notify_all();
    }
  }

  void DropStaleInput() {
    std::size_t dropped = 0;
    while (dropped < builtin_tnc::kStaleBytesMax) {
      const long r = line_->Read(in_.data(), in_.size());
      if (r <= 0) break;
      dropped += static_cast<std::size_t>(r);
    }
  }

  // One pass of Service with the lock held; a line found gone stays lost
  // (the host is told through the event) until Close and Open.
  bool Step(ax25::Micros now) {
    if (lost_) return false;
    if (!Service(now)) {
      lost_ = true;
      WatchLine(false);
    } else {
      // A full input buffer waits for the core to read: not watched, or the
      // worker would wake for bytes it cannot take.
      WatchLine(inCount_ < in_.size());
    }
    Rearm();
    return !lost_;
  }

  void WatchLine(bool on) {
    if (lineFd_ < 0 || on == lineWatched_) return;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = lineFd_;
    epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, lineFd_, &e);
    lineWatched_ = on;
  }

  // Everything due: the modem's input, the core's requests and the radio's
  // events, timers, and the radio's output to the modem. False when the
  // modem's line is gone or its stream cannot be followed.
  bool Service(ax25::Micros now) {
    std::uint64_t expirations = 0;
    if (read(timer_, &expirations, sizeof expirations) < 0) {
    }  // only clears the timer
    for (;;) {
      if (inCount_ < in_.size()) {
        const long r = line_->Read(in_.data() + inCount_, in_.size() - inCount_);
        if (r < 0) return false;
        inCount_ += static_cast<std::size_t>(r);
      }
      if (inCount_ == 0) break;
      const std::size_t k = radio_.FromLine(in_.data(), inCount_, now);
      std::copy(in_.begin() + static_cast<long>(k), in_.begin() + static_cast<long>(inCount_),
                in_.begin());
      inCount_ -= k;
      Exchange(now);
      if (k == 0) break;  // the radio side waits for the core to read
    }
    if (radio_.Failed()) return false;
    Exchange(now);
    for (;;) {
      if (outCount_ == 0) outCount_ = radio_.TakeLineOutput(out_.data(), out_.size());
      if (outCount_ == 0) break;
      if (!line_->Write(out_.data(), outCount_)) return false;
      outCount_ = 0;
    }
    return true;
  }

  void Exchange(ax25::Micros now) { builtin_tnc::Exchange(tnc_, radio_, now); }

  // The timer at the next deadline of either core; the event while the
  // host has bytes to take or the line is lost.
  void Rearm() {
    const ax25::Micros next = std::min<ax25::Micros>(tnc_.NextDeadline(), radio_.NextDeadline());
    itimerspec when{};
    if (next != ax25::kNever && !lost_) {
      const ax25::Micros at = std::max<ax25::Micros>(next, 1);
      when.it_value.tv_sec = static_cast<time_t>(at / ax25::kMicrosPerSecond);
      when.it_value.tv_nsec = static_cast<long>(at % ax25::kMicrosPerSecond) * 1000;
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
    const bool wake = lost_ || !tnc_.ToHost().Empty();
    std::uint64_t value = 0;
    if (!wake) {
      if (read(event_, &value, sizeof value) < 0) {
      }  // cleared, or was clear
    } else if (!signalled_) {
      value = 1;
      if (write(event_, &value, sizeof value) < 0) {
      }
    }
    signalled_ = wake;
  }

  std::unique_ptr<Endpoint> line_;
  Radio radio_;
  TncCore tnc_;
  mutable std::mutex mutex_;
  std::condition_variable room_;  // the worker moved the TNC's queues on
  std::thread worker_;
  bool open_ = false;
  bool lost_ = false;
  bool stalled_ = false;  // a write ran into its bound
  bool poweredOn_ = false;
  bool signalled_ = false;
  int epoll_ = -1, timer_ = -1, event_ = -1, stop_ = -1;
  int lineFd_ = -1;
  bool lineWatched_ = false;
  std::array<std::uint8_t, builtin_tnc::kBlock> in_{};
  std::size_t inCount_ = 0;
  std::array<std::uint8_t, builtin_tnc::kBlock> out_{};
  std::size_t outCount_ = 0;
};

}  // namespace int14
