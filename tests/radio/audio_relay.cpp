// audio_relay: carries one modem's sound output to another modem's sound
// input without a sound card. Raw 16-bit mono samples come in on standard
// input in bursts (a modem writing to a null device runs far ahead of real
// time); they leave as UDP datagrams to HOST:PORT at the sample rate, with
// silence between transmissions, which the receiving modem needs to drop
// carrier and which keeps its UDP buffer from overflowing.
//
// usage: audio_relay HOST PORT RATE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: audio_relay HOST PORT RATE\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const long rate = std::strtol(argv[3], nullptr, 10);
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
    // Everything the modem has written so far, without waiting.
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
    // Whole samples only, so that the byte order stays aligned.
    const std::size_t take = std::min(count, perTick) / kSampleBytes * kSampleBytes;
    for (std::size_t i = 0; i < perTick; ++i) {
      datagram[i] = i < take ? ring[(head + i) % ring.size()] : 0;
    }
    head = (head + take) % ring.size();
    count -= take;
    sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    AddNs(next, kTickNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
}
