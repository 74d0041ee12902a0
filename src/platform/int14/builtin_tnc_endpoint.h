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
// Threads: every public member is called from one thread, the service's
// (the program's main thread); the only other thread is the worker, which
// Open starts and Close joins. The lock is never held across a wait: the
// modem's line is written with Offer, and what it does not take waits in
// out_ while the worker watches the line for room. A host write that finds
// the TNC's queues full returns what it took, and the writer waits for room
// in WaitRoom, outside the lock. A worker that fails ends the line as lost,
// with its reason.
//
// The host's writer is kept about one window ahead of the air: Offer takes
// bytes only while the core and the link hold less than one window (MAXFRAME
// frames of PACLEN) plus kAheadHighBytes or one frame, whichever is more, so
// a cancel the host writes goes out behind at most that.
//
// The core is the TNC core (tnc::Tnc in the program, a fake in tests); it
// offers PowerOn, FromHost, EndOfMessage, Break, SetRts, Tick, NextDeadline, ToHost (a
// byte queue), NextRequest, PopRequest, FromRadio, HeldForRadio, FrameBytes
// and WindowBytes. The radio side (KissRadio, AgwRadio, AxudpRadio) also says
// what it holds (Held).
#pragma once

#include <poll.h>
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
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "ax25/data_link.h"
#include "common/text.h"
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

// Every signal blocked in the calling thread while it lives, the mask before
// put back at its end, whatever happens between (a thread that cannot be
// started throws).
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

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
    for (int fd : {epoll_, timer_, event_, stop_, room_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Open() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (open_) return true;
      // What a failed set-up left undone is done at the next open.
      if (!MakeWakeups()) return false;
      if (!line_->Open()) return false;
      line_->SetPaced(false);  // its frames are paced on the air
      const ax25::Micros now = builtin_tnc::Now();
      DropStaleInput();
      radio_.LineOpened();
      inCount_ = outCount_ = outSent_ = 0;
      lost_ = false;
      waiting_ = false;
      failure_.Assign("");
      lineFd_ = line_->Fd();
      lineEvents_ = 0;
      open_ = true;
      if (!poweredOn_) {
        tnc_.PowerOn(now);
        poweredOn_ = true;
      }
      Step(now);
    }
    // Signals stay with the program's own thread, whose waits they are
    // meant to end (a hang-up, a terminal stop): the worker blocks them all.
    try {
      const builtin_tnc::SignalsBlocked blocked;
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
      CloseLine();
      failure_.Assign("the built-in TNC's thread cannot start: ");
      failure_.Append(e.what());
      return false;
    }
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
    CloseLine();
  }

  int Fd() const override { return open_ ? event_ : -1; }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_ || lost_) return -1;
    const std::size_t n = tnc_.ToHost().Read(data, capacity);
    // The host made room: what waited for it moves on.
    Step(builtin_tnc::Now());
    return lost_ && n == 0 ? -1 : static_cast<long>(n);
  }

  // Bytes the TNC has room for, while it holds less than a window and a
  // little ahead of the air; never waits.
  long Offer(const std::uint8_t* data, std::size_t n) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_ || lost_) return -1;
    const ax25::Micros now = builtin_tnc::Now();
    // The room is counted once: bytes a line buffer keeps before its CR do
    // not show in what the core holds yet.
    const std::size_t held = Held();
    const std::size_t limit = AheadLimit();
    const std::size_t room = std::min(n, held < limit ? limit - held : 0);
    std::size_t taken = TakeFromHost(data, room, now);
    // A pass may free room in the core (requests the radio side takes now).
    if (!Step(now)) return taken > 0 ? static_cast<long>(taken) : -1;
    if (taken < room) {
      taken += TakeFromHost(data + taken, room - taken, now);
      if (!Step(now)) return taken > 0 ? static_cast<long>(taken) : -1;
    }
    waiting_ = taken < n;
    return static_cast<long>(taken);
  }

  // Woken by the worker once the TNC has moved its queues on.
  void WaitRoom(int extraFd, int timeoutMs) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!open_ || lost_ || !waiting_) return;
    }
    std::array<pollfd, 2> p{pollfd{room_, POLLIN, 0}, pollfd{extraFd, POLLIN, 0}};
    poll(p.data(), extraFd >= 0 ? 2 : 1, timeoutMs);
    std::uint64_t value = 0;
    if (read(room_, &value, sizeof value) < 0) {
    }  // cleared, or was clear
  }

  // Every byte, waiting for room as a line that holds its input makes a
  // write wait, up to kWriteHoldLimitMs without progress.
  bool Write(const std::uint8_t* data, std::size_t n) override {
    return OfferEvery(
        data, n, [this](const std::uint8_t* p, std::size_t k) { return Offer(p, k); },
        [this](int ms) { WaitRoom(-1, ms); });
  }

  // The host's message is whole: in transparent mode the TNC sends what it
  // holds without waiting out PACTIME.
  void EndOfMessage() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_ || lost_) return;
    const ax25::Micros now = builtin_tnc::Now();
    tnc_.EndOfMessage(now);
    Step(now);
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
    if (!failure_.Empty()) return failure_.View();
    if (radio_.Failed()) return kStreamLost;
    return line_->LostReason();
  }

  // The core, for its settings before the line first opens.
  TncCore& Core() { return tnc_; }

 private:
  // The worker's descriptors, each made once; false while one is missing.
  bool MakeWakeups() {
    if (wakeupsReady_) return true;
    if (epoll_ < 0) epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (timer_ < 0) timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (event_ < 0) event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_ < 0) stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (room_ < 0) room_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || timer_ < 0 || event_ < 0 || stop_ < 0 || room_ < 0) return false;
    for (int fd : {timer_, stop_}) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.fd = fd;
      if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0 && errno != EEXIST) return false;
    }
    wakeupsReady_ = true;
    return true;
  }

  // The modem's line closed and the line no longer open (the worker is not
  // running).
  void CloseLine() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_) return;
    if (lineFd_ >= 0 && lineEvents_ != 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, lineFd_, nullptr);
    lineFd_ = -1;
    lineEvents_ = 0;
    line_->Close();
    open_ = false;
  }

  // The worker: the modem's line and the timer, until Close. One that cannot
  // wait any more ends the line as lost, saying why.
  void Run() {
    for (;;) {
      std::array<epoll_event, 3> ready{};
      const int n = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Fail("epoll_wait", errno);
        return;
      }
      for (int i = 0; i < n; ++i) {
        if (ready[static_cast<std::size_t>(i)].data.fd == stop_) return;
      }
      std::lock_guard<std::mutex> hold(mutex_);
      Step(builtin_tnc::Now());
      if (waiting_ && (lost_ || HasRoom())) {
        waiting_ = false;
        Signal(room_);
      }
    }
  }

  void Fail(std::string_view what, int error) {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_.Assign("the built-in TNC stopped: ");
    failure_.Append(what);
    failure_.Append(": ");
    failure_.Append(std::strerror(error));
    lost_ = true;
    Rearm();
    Signal(room_);
  }

  static void Signal(int fd) {
    const std::uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
    }  // an eventfd only fails when its count would overflow
  }

  // Data the core and the radio side hold for the air.
  std::size_t Held() const { return tnc_.HeldForRadio() + radio_.Held(); }
  // A window, and at least one frame more: once an acknowledgement opens the
  // window, the link cuts a full frame from what it holds while the host
  // writes the rest, not a short one.
  std::size_t AheadLimit() const {
    return tnc_.WindowBytes() + std::max<std::size_t>(kAheadHighBytes, tnc_.FrameBytes());
  }
  bool HasRoom() const { return Held() < AheadLimit(); }

  // Up to n bytes, as far as the core takes them.
  std::size_t TakeFromHost(const std::uint8_t* data, std::size_t n, ax25::Micros now) {
    std::size_t taken = 0;
    while (taken < n && tnc_.FromHost(data[taken], now)) ++taken;
    return taken;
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
      WatchLine(0);
    } else {
      // A full input buffer waits for the core to read: not watched, or the
      // worker would wake for bytes it cannot take. Output the line did not
      // take waits for it to have room.
      WatchLine((inCount_ < in_.size() ? EPOLLIN : 0u) | (outCount_ != 0 ? EPOLLOUT : 0u));
    }
    Rearm();
    return !lost_;
  }

  void WatchLine(std::uint32_t events) {
    if (lineFd_ < 0 || events == lineEvents_) return;
    epoll_event e{};
    e.events = events;
    e.data.fd = lineFd_;
    const int op = lineEvents_ == 0 ? EPOLL_CTL_ADD : events == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    epoll_ctl(epoll_, op, lineFd_, &e);
    lineEvents_ = events;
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
      if (outCount_ == 0) {
        outCount_ = radio_.TakeLineOutput(out_.data(), out_.size());
        outSent_ = 0;
      }
      if (outCount_ == 0) break;
      const long w = line_->Offer(out_.data() + outSent_, outCount_ - outSent_);
      if (w < 0) return false;
      outSent_ += static_cast<std::size_t>(w);
      if (outSent_ < outCount_) break;  // the rest when the line has room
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
  std::thread worker_;
  bool open_ = false;
  bool lost_ = false;
  bool waiting_ = false;  // a host write found no room: the worker signals room_
  bool poweredOn_ = false;
  bool signalled_ = false;
  bool wakeupsReady_ = false;
  int epoll_ = -1, timer_ = -1, event_ = -1, stop_ = -1, room_ = -1;
  int lineFd_ = -1;
  std::uint32_t lineEvents_ = 0;  // what the worker watches the modem's line for
  vexal::Text<160> failure_;      // why the worker or the set-up failed
  std::array<std::uint8_t, builtin_tnc::kBlock> in_{};
  std::size_t inCount_ = 0;
  std::array<std::uint8_t, builtin_tnc::kBlock> out_{};
  std::size_t outCount_ = 0;
  std::size_t outSent_ = 0;  // of out_, what the modem's line has taken
};

}  // namespace int14
