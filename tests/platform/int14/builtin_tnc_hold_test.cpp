// The built-in TNC (the real core, our AX.25 link over KISS) in front of a
// peer that stops answering for 15 s in the middle of 100 KB: the host's
// writer is held while the link's window stays full, and every byte reaches
// the peer once it answers again. Real time: the link's timers run on the
// host's clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "ax25/address.h"
#include "ax25/kiss_station.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"
#include "platform/int14/line_fixtures.h"

namespace int14 {
namespace {

// The far station on the modem's line: our own link as the peer, answering
// while it is not told to be silent.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd), station_(Call("REMOTE")) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  void SetSilent(bool on) { silent_ = on; }
  std::string Received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }

 private:
  static ax25::Address Call(std::string_view text) {
    ax25::Address a;
    ax25::ParseAddress(text, a);
    return a;
  }
  void Run() {
    std::uint8_t buffer[4096];
    while (!stop_) {
      if (silent_) {
        usleep(10000);
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 10);
      const ax25::Micros now = static_cast<ax25::Micros>(MonotonicNowMicros());
      const long n = ReadFd(fd_, buffer, sizeof buffer, true);
      if (n > 0) station_.FromLine(buffer, static_cast<std::size_t>(n), now);
      station_.Tick(now);
      for (std::size_t k; (k = station_.TakeLineOutput(buffer, sizeof buffer)) != 0;) {
        FdWriter writer;
        writer.isSocket = true;
        writer.Write(fd_, buffer, k);
      }
      std::lock_guard<std::mutex> hold(mutex_);
      for (std::size_t k; (k = station_.Link().ReadReceived(buffer, sizeof buffer)) != 0;) {
        received_.append(reinterpret_cast<const char*>(buffer), k);
      }
    }
  }

  int fd_;
  ax25::KissStation station_;
  std::atomic<bool> silent_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// What the TNC says to the host, added to text, for up to ms.
void ReadHost(Endpoint& e, std::string& text, int ms) {
  pollfd p{e.Fd(), POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return;
  char buffer[4096];
  const long n = e.Read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
  if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
}

bool HostSays(Endpoint& e, std::string& text, std::string_view what) {
  for (int i = 0; i < 500 && text.find(what) == std::string::npos; ++i) ReadHost(e, text, 20);
  return text.find(what) != std::string::npos;
}

TEST(BuiltInTncHold, APeerSilentFor15SecondsHoldsTheWriterAndLosesNothing) {
  LoopbackListener modem;
  ASSERT_GE(modem.fd, 0);
  std::string reason;
  std::unique_ptr<Endpoint> tnc =
      MakeEndpoint("kiss+tcp:127.0.0.1:" + std::to_string(modem.port), reason);
  ASSERT_NE(tnc, nullptr) << reason;
  ASSERT_TRUE(tnc->Open());
  const int line = modem.Accept();
  ASSERT_GE(line, 0);
  Peer peer(line);
  std::string host;
  ASSERT_TRUE(HostSays(*tnc, host, "cmd:")) << host;
  const std::string_view connect = "MYCALL N0CALL\rC REMOTE\r";
  ASSERT_TRUE(tnc->Write(reinterpret_cast<const std::uint8_t*>(connect.data()), connect.size()));
  ASSERT_TRUE(HostSays(*tnc, host, "*** CONNECTED to REMOTE")) << host;

  std::string text;
  for (int n = 0; text.size() < 100000; ++n) text += "line " + std::to_string(n) + " to a peer\r";
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t done = 0;
  bool held = false;  // an offer took nothing while the peer was silent
  std::chrono::steady_clock::time_point silentSince{};
  bool silent = false;
  while (done < text.size()) {
    if (!silent && done >= 30000 && silentSince == std::chrono::steady_clock::time_point{}) {
      peer.SetSilent(true);
      silent = true;
      silentSince = std::chrono::steady_clock::now();
    }
    if (silent && std::chrono::steady_clock::now() - silentSince >= std::chrono::seconds(15)) {
      peer.SetSilent(false);
      silent = false;
    }
    const long w = tnc->Offer(data + done, std::min<std::size_t>(text.size() - done, 259));
    ASSERT_GE(w, 0) << "the line was lost";
    done += static_cast<std::size_t>(w);
    if (w == 0) {
      if (silent) held = true;
      tnc->WaitRoom(-1, 250);
    }
    ReadHost(*tnc, host, 0);  // the echo and the TNC's words
  }
  EXPECT_TRUE(held);
  for (int i = 0; i < 3000 && peer.Received().size() < text.size(); ++i) ReadHost(*tnc, host, 10);
  EXPECT_TRUE(peer.Received() == text) << peer.Received().size() << " bytes of " << text.size();
  tnc->Close();
}

}  // namespace
}  // namespace int14
