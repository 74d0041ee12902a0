// The built-in TNC endpoint's own work, with a small stand-in for the TNC
// core and a socket pair for the modem's line: stale input dropped on open,
// requests reaching the modem as KISS frames, the modem's answers waking the
// service and reaching the host, a lost modem line losing this line too,
// and the radio port suffix.
#include "platform/int14/builtin_tnc_endpoint.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

#include "ax25/frame.h"
#include "ax25/kiss.h"
#include "platform/int14/kiss_radio.h"
#include "tnc/radio_side.h"

namespace int14 {
namespace {

// A byte queue as the core's ToHost().
struct HostQueue {
  std::string bytes;
  bool Empty() const { return bytes.empty(); }
  std::size_t Read(std::uint8_t* out, std::size_t n) {
    const std::size_t k = std::min(n, bytes.size());
    std::copy_n(bytes.begin(), k, out);
    bytes.erase(0, k);
    return k;
  }
};

// The core in miniature: "C CALL" CR connects, the link's events are said
// on the host side.
struct FakeCore {
  void PowerOn(ax25::Micros) {
    ++powerOns;
    host.bytes += "cmd:";
    request.kind = tnc::RadioRequestKind::kSetParameters;
    request.call.Assign("N0CALL");
    pending = true;
  }
  bool FromHost(std::uint8_t b, ax25::Micros) {
    if (b != '\r') {
      line += static_cast<char>(b);
      return true;
    }
    if (line.rfind("C ", 0) == 0) {
      request = tnc::RadioRequest{};
      request.kind = tnc::RadioRequestKind::kConnect;
      request.call.Assign(line.substr(2));
      pending = true;
    }
    line.clear();
    return true;
  }
  void EndOfMessage(ax25::Micros) {}
  void Break(ax25::Micros) {}
  void SetRts(bool, ax25::Micros) {}
  void Tick(ax25::Micros) {}
  ax25::Micros NextDeadline() const { return ax25::kNever; }
  HostQueue& ToHost() { return host; }
  std::size_t HeldForRadio() const { return held; }
  std::size_t FrameBytes() const { return 128; }
  std::size_t WindowBytes() const { return 512; }
  const tnc::RadioRequest* NextRequest() const { return pending ? &request : nullptr; }
  void PopRequest() { pending = false; }
  bool FromRadio(const tnc::RadioEvent& e, ax25::Micros) {
    if (e.kind == tnc::RadioEventKind::kConnected) {
      host.bytes += "*** CONNECTED to " + std::string(e.call.View()) + "\r";
    }
    return true;
  }

  int powerOns = 0;
  std::size_t held = 0;  // what the core says it holds for the radio
  HostQueue host;
  std::string line;
  tnc::RadioRequest request;
  bool pending = false;
};

// One end of a socket pair as the modem's line.
class PairLine final : public Endpoint {
 public:
  explicit PairLine(int fd) : fd_(fd) {}
  bool Open() override { return open_ = true; }
  void Close() override { open_ = false; }
  int Fd() const override { return open_ ? fd_ : -1; }
  long Read(std::uint8_t* data, std::size_t n) override {
    const ssize_t r = recv(fd_, data, n, MSG_DONTWAIT);
    if (r > 0) return r;
    if (r == 0) return -1;
    return errno == EAGAIN ? 0 : -1;
  }
  bool Write(const std::uint8_t* data, std::size_t n) override {
    return send(fd_, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  }
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return false; }

 private:
  int fd_;
  bool open_ = false;
};

struct Fixture {
  int fds[2] = {-1, -1};
  std::unique_ptr<BuiltInTncEndpoint<FakeCore, KissRadio>> endpoint;

  Fixture() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    endpoint = std::make_unique<BuiltInTncEndpoint<FakeCore, KissRadio>>(
        std::make_unique<PairLine>(fds[0]), 0);
  }
  ~Fixture() {
    endpoint.reset();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void ModemSends(const std::string& bytes) const {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The AX.25 frames the endpoint sent to the modem.
  std::vector<ax25::Frame> ModemGets() const {
    std::vector<ax25::Frame> frames;
    std::array<std::uint8_t, 4096> buf{};
    const ssize_t n = recv(fds[1], buf.data(), buf.size(), MSG_DONTWAIT);
    ax25::KissDecoder d;
    for (ssize_t i = 0; i < n; ++i) {
      ax25::KissFrame k;
      ax25::Frame f;
      if (d.Feed(buf[static_cast<std::size_t>(i)], k) && k.command == ax25::KissCommand::kData &&
          ax25::DecodeFrame(k.data, k.length, ax25::Modulo::k8, f)) {
        frames.push_back(f);
      }
    }
    return frames;
  }
  bool Readable(int ms) const {
    pollfd p{endpoint->Fd(), POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  std::string HostGets() {
    std::string s(1024, '\0');
    const long n = endpoint->Read(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
  }
  void Type(const std::string& s) {
    ASSERT_TRUE(endpoint->Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
};

std::string KissFrom(const char* from, ax25::FrameType type) {
  ax25::Frame f;
  ax25::ParseAddress("N0CALL", f.destination);
  ax25::ParseAddress(from, f.source);
  f.command = type == ax25::FrameType::kSabm;
  f.type = type;
  f.pollFinal = true;
  std::array<std::uint8_t, ax25::kMaxFrameBytes> bytes{};
  const std::size_t n = ax25::EncodeFrame(f, ax25::Modulo::k8, bytes.data());
  std::array<std::uint8_t, ax25::KissEncodedSize(ax25::kMaxFrameBytes)> out{};
  const std::size_t k =
      ax25::KissEncode(0, ax25::KissCommand::kData, bytes.data(), n, out.data(), out.size());
  return std::string(reinterpret_cast<const char*>(out.data()), k);
}

TEST(BuiltInTncEndpoint, ConnectsThroughTheModemAndWakesTheServiceWithTheAnswer) {
  Fixture fx;
  ASSERT_TRUE(fx.endpoint->Open());
  EXPECT_TRUE(fx.Readable(0));  // the prompt waits for the host
  EXPECT_EQ(fx.HostGets(), "cmd:");
  EXPECT_FALSE(fx.Readable(0));
  // Frames the modem wrote while the line was closed are dropped when it
  // opens again: this connect is never answered.
  fx.endpoint->Close();
  fx.ModemSends(KissFrom("OLD", ax25::FrameType::kSabm));
  ASSERT_TRUE(fx.endpoint->Open());
  EXPECT_GE(fx.endpoint->Fd(), 0);

  fx.Type("C W1AW\r");
  const std::vector<ax25::Frame> sent = fx.ModemGets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, ax25::FrameType::kSabme);  // AX.25 2.2 offered
  EXPECT_EQ(ax25::FormatAddress(sent[0].destination).View(), "W1AW");

  fx.ModemSends(KissFrom("W1AW", ax25::FrameType::kUa));
  EXPECT_TRUE(fx.Readable(5000));
  EXPECT_EQ(fx.HostGets(), "*** CONNECTED to W1AW\r");

  // The modem's line going away loses this line; the core stays as it was.
  close(fx.fds[1]);
  fx.fds[1] = -1;
  EXPECT_TRUE(fx.Readable(5000));
  std::uint8_t b = 0;
  EXPECT_LT(fx.endpoint->Read(&b, 1), 0);
  fx.endpoint->Close();
  EXPECT_EQ(fx.endpoint->Fd(), -1);
}

// The host is kept about a window ahead of the air: what the core and the
// link hold counts against one window and kAheadHighBytes.
TEST(BuiltInTncEndpoint, TakesFromTheHostOnlyWhileLessThanAWindowIsHeld) {
  Fixture fx;
  ASSERT_TRUE(fx.endpoint->Open());
  const std::string block(2000, 'x');
  const auto* data = reinterpret_cast<const std::uint8_t*>(block.data());
  const std::size_t limit = fx.endpoint->Core().WindowBytes() + kAheadHighBytes;
  struct Case {
    std::size_t held;
    long took;
  };
  for (const Case c : {Case{0, static_cast<long>(limit)}, Case{limit - 10, 10}, Case{limit, 0},
                       Case{limit + 500, 0}}) {
    fx.endpoint->Core().held = c.held;
    fx.endpoint->Core().line.clear();
    EXPECT_EQ(fx.endpoint->Offer(data, block.size()), c.took) << "held " << c.held;
  }
  // Nothing moves on: a wait for room ends at its time-out.
  const std::uint64_t start = MonotonicNowMs();
  fx.endpoint->WaitRoom(-1, 50);
  EXPECT_GE(MonotonicNowMs() - start, 40u);
}

// A set-up that ran out of descriptors is completed by the next open, and
// the thread the open starts leaves the caller's signal mask as it was.
TEST(BuiltInTncEndpoint, ASetUpThatFailedIsDoneAgainAndTheSignalMaskIsKept) {
  Fixture fx;
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest + 2);  // room for two of its descriptors
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool openedTight = fx.endpoint->Open();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(openedTight);
  ASSERT_TRUE(fx.endpoint->Open());
  EXPECT_EQ(fx.HostGets(), "cmd:");
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&now, SIGTERM), 0);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A TNC answers the radio on its own: the terminal may not call the service
// for seconds (it pauses between the steps of a transfer).
TEST(BuiltInTncEndpoint, AnswersTheModemWhileTheHostCallsNothing) {
  Fixture fx;
  ASSERT_TRUE(fx.endpoint->Open());
  fx.ModemGets();  // the keying parameters of power-on
  fx.ModemSends(KissFrom("W1AW", ax25::FrameType::kSabm));
  pollfd p{fx.fds[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  const std::vector<ax25::Frame> sent = fx.ModemGets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, ax25::FrameType::kUa);
}

TEST(SplitRadioPort, TakesATrailingPortUpTo15) {
  struct Case {
    const char* text;
    bool ok;
    const char* rest;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:8001", true, "127.0.0.1:8001", 0}, {"127.0.0.1:8001#1", true, "127.0.0.1:8001", 1},
      {"/dev/ttyUSB0@9600#15", true, "/dev/ttyUSB0@9600", 15}, {"h:1#16", false, "", 0},
      {"h:1#", false, "", 0}, {"h:1#x", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    std::uint8_t port = 99;
    EXPECT_EQ(SplitRadioPort(text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(text, c.rest);
      EXPECT_EQ(port, c.port);
    }
  }
}

}  // namespace
}  // namespace int14
