// radio_throughput: figures of a link on the radio bench, for our AX.25
// stack (KISS on instance A) or for direwolf's own (AGW on A), both to the
// station on B: the connect time, the round trip of a short line, and the
// time for BYTES of lines that the station echoes (so as many bytes come
// back: both directions share the channel, as a YAPP transfer's answers do).
//
// With LOSS, the relay drops that percentage of transmissions. For both
// stacks the line gives what instance B heard of our station (from its KISS
// port): I frames heard again (a repeat that reached B) and polls; for our
// stack also the link's own counts, which include what was lost.
//
// SEED picks the relay's drops (the same seed, the same draws for both
// stacks). Every stack on the bench tries N2 = kRetries times: direwolf's
// RETRY on both instances (tools/radio-rig), and our link's.
//
// usage: radio_throughput MODEM kiss|agw BYTES [LOSS [SEED]]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ax25/frame.h"
#include "ax25/kiss.h"

#include "radio_bench.h"

namespace {

ax25::Address Call(const char* text) {
  ax25::Address a;
  ax25::ParseAddress(text, a);
  return a;
}

double Seconds(ax25::Micros from, ax25::Micros to) {
  return static_cast<double>(to - from) / static_cast<double>(ax25::kMicrosPerSecond);
}

template <typename Source>
std::string Drain(Source& source) {
  std::string s(8192, '\0');
  s.resize(source.ReadReceived(reinterpret_cast<std::uint8_t*>(s.data()), s.size()));
  return s;
}

// What a modem heard of one station, on a thread of its own: I frames
// whose N(S) it had heard before, and RR or RNR commands with P.
class AirCount {
 public:
  AirCount(std::uint16_t kissPort, const ax25::Address& station)
      : fd_(radio::ConnectLocal(kissPort)), station_(station), thread_([this] { Run(); }) {}
  ~AirCount() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  unsigned Repeats() const { return repeats_; }
  unsigned Polls() const { return polls_; }
  unsigned Frames() const { return frames_; }

 private:
  void Run() {
    ax25::KissDecoder decoder;
    std::array<std::uint8_t, 4096> buffer{};
    while (!stop_ && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        ax25::KissFrame k;
        if (decoder.Feed(buffer[static_cast<std::size_t>(i)], k) && k.command == ax25::KissCommand::kData) {
          Heard(k);
        }
      }
    }
  }
  void Heard(const ax25::KissFrame& k) {
    ax25::Frame f;
    const ax25::Modulo m = wide_ ? ax25::Modulo::k128 : ax25::Modulo::k8;
    if (!ax25::DecodeFrame(k.data, k.length, m, f) || !(f.source == station_)) return;
    ++frames_;
    if (f.type == ax25::FrameType::kSabme) wide_ = true;
    if (f.type == ax25::FrameType::kSabm) wide_ = false;
    if ((f.type == ax25::FrameType::kRr || f.type == ax25::FrameType::kRnr) && f.command && f.pollFinal) {
      ++polls_;
    }
    if (f.type != ax25::FrameType::kI) return;
    const unsigned modulus = wide_ ? 128 : 8;
    const unsigned ns = f.ns % modulus;
    if (seen_[ns]) {
      ++repeats_;
    } else {
      // Half the sequence space ahead is the next lap's: forgotten.
      seen_[ns] = true;
      seen_[(ns + modulus / 2) % modulus] = false;
    }
  }

  int fd_;
  ax25::Address station_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> repeats_{0}, polls_{0}, frames_{0};
  bool wide_ = false;
  std::array<bool, 128> seen_{};
  std::thread thread_;
};

// The most direwolf 1.6 takes, as tools/radio-rig sets it.
constexpr std::uint8_t kRetries = 15;

struct Figures {
  double connect = 0, roundTrip = 0, transfer = 0;
  bool ok = false;
};

// send/connected/done adapt the two cores to one measurement.
// source: where received data is read (the link, or the AGW client).
template <typename Core, typename Source, typename Send, typename Connected>
Figures Measure(int fd, Core& core, Source& source, std::size_t bytes, Send send,
                Connected connected) {
  Figures f;
  const ax25::Micros t0 = radio::Now();
  std::string got;
  if (!radio::Drive(fd, core, 60000, [&] {
        got += Drain(source);
        return connected() && got.find("Type HELP") != std::string::npos;
      })) {
    return f;
  }
  const ax25::Micros t1 = radio::Now();
  f.connect = Seconds(t0, t1);
  got.clear();
  const std::string ping = "ping\r";
  send(ping.data(), ping.size());
  if (!radio::Drive(fd, core, 60000, [&] {
        got += Drain(source);
        return got.find("You said: ping\r") != std::string::npos;
      })) {
    return f;
  }
  const ax25::Micros t2 = radio::Now();
  f.roundTrip = Seconds(t1, t2);
  std::string lines;
  while (lines.size() < bytes) lines += std::string(99, 'x') + "\r";
  lines.resize(bytes);
  lines.back() = '\r';
  std::size_t at = 0;
  std::size_t echoed = 0;
  got.clear();
  // Done when all came back, or when the link is gone (a failed row).
  radio::Drive(fd, core, 1800000, [&] {
    at += send(lines.data() + at, lines.size() - at);
    got += Drain(source);
    for (std::size_t p; (p = got.find('\r')) != std::string::npos; got.erase(0, p + 1)) {
      echoed += p + 1 - std::string("You said: ").size();
    }
    return echoed >= bytes || !connected();
  });
  f.transfer = Seconds(t2, radio::Now());
  f.ok = echoed >= bytes;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: radio_throughput MODEM kiss|agw BYTES [LOSS [SEED]]\n");
    return 2;
  }
  const int loss = argc >= 5 ? std::atoi(argv[4]) : 0;
  const int seed = argc == 6 ? std::atoi(argv[5]) : 1;
  const int modem = std::atoi(argv[1]);
  const std::string stack = argv[2];
  const std::size_t bytes = static_cast<std::size_t>(std::atol(argv[3]));
  char pattern[] = "/tmp/radio-station-XXXXXX";
  const std::string stationDir = mkdtemp(pattern);
  const radio::Bench bench = radio::StartBench(modem, stationDir, loss, seed);
  if (!bench.up) {
    std::fprintf(stderr, "radio_throughput: no bench: %s\n", bench.why.c_str());
    return 3;
  }
  Figures f;
  std::string counts;
  AirCount heard(bench.bKiss, Call(stack == "kiss" ? "N0KIS" : "N0AGW"));
  if (stack == "kiss") {
    const int fd = radio::ConnectLocal(bench.aKiss);
    ax25::KissStation station(Call("N0KIS"));
    ax25::LinkParams p;
    p.pacLen = 256;
    p.modulo = ax25::Modulo::k128;  // AX.25 2.2 offered, as the TNC does by default
    p.bitRate = static_cast<std::uint32_t>(modem);
    p.window = 32;  // modulo 128: the XID answer may lower it
    p.respTime = 100 * ax25::kMicrosPerMs;
    p.retries = kRetries;
    station.Link().SetParams(p);
    station.Link().Connect(Call("REMOTE"), ax25::Path{}, radio::Now());
    bool connected = false;
    f = Measure(
        fd, station, station.Link(), bytes,
        [&](const char* d, std::size_t n) {
          return station.Link().Send(reinterpret_cast<const std::uint8_t*>(d), n, radio::Now());
        },
        [&] {
          ax25::LinkEvent e;
          while (station.Link().NextEvent(e)) {
            if (e.kind == ax25::LinkEventKind::kConnected) connected = true;
            if (e.kind == ax25::LinkEventKind::kDisconnected ||
                e.kind == ax25::LinkEventKind::kRetryExceeded || e.kind == ax25::LinkEventKind::kBusy) {
              connected = false;
            }
          }
          return connected;
        });
    counts = "; the link: " + std::to_string(station.Link().Retransmissions()) + " I frames again, " +
             std::to_string(station.Link().Polls()) + " polls, " +
             std::to_string(station.Link().Reacknowledgements()) + " REJ after silence" +
             (station.Link().SelectiveReject() ? ", SREJ" : "");
  } else {
    const radio::AirTrace trace(bench);  // with RADIO_TRACE: what each modem heard
    const int fd = radio::ConnectLocal(bench.aAgw);
    ax25::AgwClient client(Call("N0AGW"));
    client.SetPacLen(256);
    client.SetWindow(32);  // as the station's client on B: direwolf's EMAXFRAME default
    client.Start();
    client.Connect(Call("REMOTE"), ax25::Path{});
    bool connected = false;
    f = Measure(
        fd, client, client, bytes,
        [&](const char* d, std::size_t n) {
          return client.Send(reinterpret_cast<const std::uint8_t*>(d), n);
        },
        [&] {
          ax25::AgwEvent e;
          while (client.NextEvent(e)) {
            if (e.kind == ax25::AgwEventKind::kConnected) connected = true;
            if (e.kind == ax25::AgwEventKind::kDisconnected || e.kind == ax25::AgwEventKind::kRetryExceeded) {
              connected = false;
            }
          }
          return connected;
        });
  }
  const std::string air = "; B heard " + std::to_string(heard.Frames()) + " frames, " +
                          std::to_string(heard.Repeats()) + " I frames again, " +
                          std::to_string(heard.Polls()) + " polls";
  counts = air + counts;
  radio::StopBench(bench);
  std::string rm = "rm -rf " + stationDir;
  if (std::system(rm.c_str()) != 0) {
  }
  std::printf("%s %d bit/s, %d%% loss, seed %d: connect %.2f s, round trip %.2f s, %zu bytes echoed in %.1f s (%.0f B/s each way)%s%s\n",
              stack.c_str(), modem, loss, seed, f.connect, f.roundTrip, bytes, f.transfer,
              f.transfer > 0 ? static_cast<double>(bytes) / f.transfer : 0.0, counts.c_str(),
              f.ok ? "" : " FAILED");
  return f.ok ? 0 : 1;
}
