// audio_relay: carries one modem's sound output to another modem's sound
// input without a sound card. Raw 16-bit mono samples come in on standard
// input in bursts (a modem writing to a null device runs far ahead of real
// time); they leave as UDP datagrams to HOST:PORT at the sample rate, with
// silence between transmissions, which the receiving modem needs to drop
// carrier and which keeps its UDP buffer from overflowing.
//
// A lossy channel: LOSS percent of the transmissions (a run of samples the
// modem wrote after the relay had played all before it) go out as silence,
// drawn with SEED; NOISE adds uniform noise of that amplitude to every
// sample, so that some frames arrive with bits wrong.
//
// usage: audio_relay HOST PORT RATE [LOSS [SEED [NOISE]]]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr long kTickNs = 10'000'000;  // one datagram every 10 ms
constexpr int kSampleBytes = 2;
// Audio kept ahead of real time at most: a long frame at a slow rate.
constexpr std::size_t kBacklogSeconds = 120;

void AddNs(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr, "usage: audio_relay HOST PORT RATE [LOSS [SEED [NOISE]]]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const long rate = std::strtol(argv[3], nullptr, 10);
  const long loss = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
  const unsigned long seed = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1;
  const long noise = argc > 6 ? std::strtol(argv[6], nullptr, 10) : 0;
  if (loss < 0 || loss > 100 || noise < 0 || noise > 32767) {
    std::fprintf(stderr, "audio_relay: LOSS is 0..100, NOISE 0..32767\n");
    return 2;
  }
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> hiss(static_cast<int>(-noise), static_cast<int>(noise));
  bool dropping = false;  // the transmission being played is lost
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  if (rate <= 0 || inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) {
    std::fprintf(stderr, "audio_relay: bad host or rate\n");
    return 2;
  }
  const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (out < 0) return 1;
  fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);

  const std::size_t perTick = static_cast<std::size_t>(rate) * kSampleBytes * kTickNs / 1'000'000'000;
  std::vector<std::uint8_t> ring(static_cast<std::size_t>(rate) * kSampleBytes * kBacklogSeconds);
  std::size_t head = 0, count = 0;
  std::vector<std::uint8_t> datagram(perTick);
  bool inputOpen = true;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    // Everything the modem has written so far, without waiting. Input that
    // finds nothing left to play starts a new transmission.
    const bool idle = count == 0;
    while (inputOpen && count < ring.size()) {
      const std::size_t tail = (head + count) % ring.size();
      const std::size_t room = std::min(ring.size() - count, ring.size() - tail);
      const ssize_t r = read(STDIN_FILENO, ring.data() + tail, room);
      if (r > 0) {
        count += static_cast<std::size_t>(r);
        continue;
      }
      if (r == 0) inputOpen = false;  // the modem closed its output
      break;
    }
    if (!inputOpen && count == 0) return 0;
    if (idle && count != 0) dropping = percent(random) < loss;
    // Whole samples only, so that the byte order stays aligned.
    const std::size_t take = std::min(count, perTick) / kSampleBytes * kSampleBytes;
    for (std::size_t i = 0; i < perTick; ++i) {
      datagram[i] = i < take && !dropping ? ring[(head + i) % ring.size()] : 0;
    }
    if (noise != 0) {
      for (std::size_t i = 0; i + 1 < perTick; i += kSampleBytes) {
        const int sample = static_cast<std::int16_t>(datagram[i] | (datagram[i + 1] << 8));
        const int noisy = std::clamp(sample + hiss(random), -32768, 32767);
        datagram[i] = static_cast<std::uint8_t>(noisy & 0xFF);
        datagram[i + 1] = static_cast<std::uint8_t>((noisy >> 8) & 0xFF);
      }
    }
    head = (head + take) % ring.size();
    count -= take;
    sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    AddNs(next, kTickNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
}
