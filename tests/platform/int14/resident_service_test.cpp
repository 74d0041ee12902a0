#include "platform/int14/resident_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/int14/line_fixtures.h"

namespace int14 {
namespace {

constexpr std::uint16_t kReceiveWaiting = 0x0100;
constexpr std::uint16_t kReadyToSend = 0x2000;

ResidentService ServiceOver(const std::string& comlines) {
  return ResidentService(ParseComLines(comlines.c_str()));
}

TEST(ResidentService, PtyLineCarriesEveryByteValueBothWays) {
  PtyPair pty;
  ASSERT_FALSE(pty.name.empty());
  ResidentService service = ServiceOver(pty.name + "@19200");
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  EXPECT_TRUE(service.LineOpen(0));

  const std::string all = AllByteValues();
  ASSERT_TRUE(WriteAll(pty.master, all));
  EXPECT_EQ(ReceiveFromService(service, 0, all.size()), all);

  for (char c : all) service.Call(kFnWrite, static_cast<std::uint8_t>(c), 0);
  EXPECT_EQ(ReadFromFd(pty.master, all.size()), all);
}

TEST(ResidentService, StatusAndReadFollowTheBuffer) {
  PtyPair pty;
  ResidentService service = ServiceOver(pty.name);
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  EXPECT_EQ(service.Call(kFnStatus, 0, 0), kReadyToSend);
  EXPECT_EQ(service.Call(kFnRead, 0, 0) & 0xFF00, kReadyToSend);  // nothing waits

  ASSERT_TRUE(WriteAll(pty.master, "xy"));
  while (service.Buffered(0) < 2) service.WaitInput(-1, 1000);
  EXPECT_EQ(service.Call(kFnStatus, 0, 0), kReadyToSend | kReceiveWaiting);
  EXPECT_EQ(service.Call(kFnRead, 0, 0), kReadyToSend | kReceiveWaiting | 'x');
  EXPECT_EQ(service.Call(kFnRead, 0, 0), kReadyToSend | 'y');  // the last: bit 0 clear
  EXPECT_EQ(service.Call(kFnStatus, 0, 0), kReadyToSend);
}

TEST(ResidentService, HoldResumeBreakAndRateAreHarmlessOnALineWithoutModemLines) {
  PtyPair pty;
  ResidentService service = ServiceOver(pty.name + "+rtscts");
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  service.Call(kFnHold, 0, 0);
  service.Call(kFnResume, 0, 0);
  service.Call(kFnBreak, 0, 0);
  service.Call(9, 0, 0);
  service.Call(kFnRate, 4, 0);   // 9600
  service.Call(kFnRate, 0, 0);   // an index naming no rate
  service.Call(kFnRate, 200, 0);
  EXPECT_TRUE(service.LineOpen(0));

  ASSERT_TRUE(WriteAll(pty.master, "ok"));
  EXPECT_EQ(ReceiveFromService(service, 0, 2), "ok");
  service.Call(kFnWrite, '!', 0);
  // A break on a pty reaches the master as a 00 byte (the line discipline's
  // rendering); skip anything before the '!'.
  const std::string out = ReadFromFd(pty.master, 1);
  EXPECT_NE(out.find('!'), std::string::npos);
}

TEST(ResidentService, ManyBlocksArriveInOrder) {
  PtyPair pty;
  ResidentService service = ServiceOver(pty.name);
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));

  // The pty holds only a few kilobytes: feed and drain in turns.
  std::string got;
  std::size_t fed = 0;
  int idle = 0;
  while (got.size() < sent.size() && idle < 20) {
    if (fed < sent.size()) {
      const ssize_t w = write(pty.master, sent.data() + fed, std::min<std::size_t>(1000, sent.size() - fed));
      if (w > 0) fed += static_cast<std::size_t>(w);
    }
    const std::size_t before = got.size();
    got += ReceiveFromService(service, 0, std::min(sent.size(), fed) - got.size());
    idle = got.size() == before ? idle + 1 : 0;
  }
  EXPECT_EQ(got, sent);
}

// A burst gives the bytes status and read would, oldest first, at most as
// many as asked, and mixes with single reads.
TEST(ResidentService, BurstsGiveWhatSingleReadsWould) {
  PtyPair pty;
  ResidentService service = ServiceOver(pty.name);
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  std::array<std::uint8_t, 16> out{};
  EXPECT_EQ(service.ReceiveBurst(0, out.data(), out.size()), 0u);
  ASSERT_TRUE(WriteAll(pty.master, "abcdefghij"));
  while (service.Buffered(0) < 10) service.WaitInput(-1, 1000);
  ASSERT_EQ(service.ReceiveBurst(0, out.data(), 3), 3u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");
  EXPECT_EQ(service.Call(kFnRead, 0, 0) & 0xFF, 'd');
  ASSERT_EQ(service.ReceiveBurst(0, out.data(), out.size()), 6u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "efghij");
  EXPECT_EQ(service.Call(kFnStatus, 0, 0), kReadyToSend);
  EXPECT_EQ(service.ReceiveBurst(5, out.data(), out.size()), 0u);  // beyond the table

  // The interface's own burst, for services without one, follows the same rule.
  struct OneByOne final : Int14 {
    std::string waiting = "xyz";
    std::uint16_t Call(std::uint8_t ah, std::uint8_t, std::uint16_t) override {
      if (ah == kFnStatus) return waiting.empty() ? 0 : kReceiveWaiting;
      const std::uint8_t c = static_cast<std::uint8_t>(waiting.front());
      waiting.erase(0, 1);
      return c;
    }
    void WaitInput(int, int) override {}
  } oneByOne;
  ASSERT_EQ(oneByOne.ReceiveBurst(0, out.data(), 2), 2u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "xy");
  EXPECT_EQ(oneByOne.ReceiveBurst(0, out.data(), out.size()), 1u);
}

TEST(ResidentService, PortsThatCannotBeServedAnswerTheProbeWithZero) {
  PtyPair pty;
  // Port 0 a bad form, port 1 a missing device, port 2 the pty, port 3 an
  // unknown form, port 4 a refused connection.
  LoopbackListener closedListener;
  const std::string refused = closedListener.Spec();
  close(closedListener.fd);
  closedListener.fd = -1;
  ResidentService service = ServiceOver("/dev/ttyS0@fast /nonexistent/tty " + pty.name +
                                        " unix:/tmp/none " + refused);
  for (std::uint16_t port : {0, 1, 3, 4, 5, 6, 255}) {
    EXPECT_EQ(service.Call(kFnProbe, 0, port), 0) << port;
    // Nothing else is served there, and nothing breaks.
    EXPECT_EQ(service.Call(kFnStatus, 0, port) & kReceiveWaiting, 0) << port;
    service.Call(kFnWrite, 'a', port);
    service.Call(kFnRead, 0, port);
    service.Call(kFnHold, 0, port);
    service.Call(kFnResume, 0, port);
    service.Call(kFnBreak, 0, port);
    service.Call(kFnRate, 4, port);
  }
  EXPECT_EQ(service.Call(kFnProbe, 0, 2), kProbeAnswer);
  // Only DL names the port.
  EXPECT_EQ(service.Call(kFnProbe, 0, 0x0102), kProbeAnswer);
}

// Paths that open but are no serial line, and ones that do not open at all:
// each port answers 0 at once, and the layer writes nothing of its own.
TEST(ResidentService, PathsThatAreNoSerialLineAnswerZeroSilently) {
  char dirTemplate[] = "/tmp/vexal_lines_XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string file = dir + "/plain", fifo = dir + "/fifo";
  std::FILE* plain = std::fopen(file.c_str(), "w");
  ASSERT_NE(plain, nullptr);
  std::fclose(plain);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string lines[] = {dir, file, fifo, "/dev/null", dir + "/gone/tty", "/dev/null@1234"};

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string comlines;
  for (const std::string& line : lines) comlines += line + " ";
  ResidentService service = ServiceOver(comlines);
  for (std::uint16_t port = 0; port < std::size(lines); ++port) {
    EXPECT_EQ(service.Call(kFnProbe, 0, port), 0) << lines[port];
    EXPECT_EQ(service.Call(kFnStatus, 0, port) & kReceiveWaiting, 0) << lines[port];
    service.Call(kFnWrite, 'a', port);
    service.Call(kFnRead, 0, port);
    service.Call(kFnBreak, 0, port);
    EXPECT_FALSE(service.LineOpen(port)) << lines[port];
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir.c_str());
}

TEST(ResidentService, VectorServesTheResidentServiceOnlyWhenInt14IsUnset) {
  PtyPair pty;
  for (const char* int14Env : {static_cast<const char*>(nullptr), ""}) {
    auto service = OpenVector(int14Env, pty.name.c_str());
    EXPECT_EQ(service->Call(kFnProbe, 0, 0), kProbeAnswer);
    EXPECT_EQ(service->Call(kFnProbe, 0, 1), 0);
  }
  for (const char* int14Env : {"unix:/tmp/nothing-here", "bogus"}) {
    auto service = OpenVector(int14Env, pty.name.c_str());
    for (int port = 0; port < 256; ++port) {
      EXPECT_EQ(service->Call(kFnProbe, 0, static_cast<std::uint16_t>(port)), 0) << int14Env;
    }
    EXPECT_EQ(service->Call(kFnStatus, 0, 0), 0);
    service->WaitInput(-1, 0);
  }
}

TEST(ResidentService, WaitInputWakesForTheLineTheExtraAndTheWakeDescriptor) {
  using Clock = std::chrono::steady_clock;
  constexpr int kLongWaitMs = 20000;  // far beyond any wake-up: a missed one fails the test
  PtyPair pty;
  ResidentService service = ServiceOver(pty.name);
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);

  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  auto start = Clock::now();
  service.WaitInput(keys[0], kLongWaitMs);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  close(keys[0]);
  close(keys[1]);

  ASSERT_TRUE(WriteAll(pty.master, "r"));
  start = Clock::now();
  service.WaitInput(-1, kLongWaitMs);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  EXPECT_EQ(service.Buffered(0), 1u);
  // A byte already buffered: no wait at all.
  start = Clock::now();
  service.WaitInput(-1, kLongWaitMs);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));

  // A wait without a limit ends for the wake descriptor (a signal's note).
  service.Call(kFnRead, 0, 0);
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  service.SetWakeFd(wake[0]);
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  start = Clock::now();
  service.WaitInput(-1, -1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  service.SetWakeFd(-1);
  close(wake[0]);
  close(wake[1]);
}

TEST(ResidentService, DeviceLineThatGoesAwayIsClosedAndSendsAreDropped) {
  PtyPair pty;
  ResidentService service = ServiceOver(pty.name);
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  ASSERT_TRUE(WriteAll(pty.master, "last"));
  while (service.Buffered(0) < 4) service.WaitInput(-1, 1000);
  pty.CloseMaster();  // as if the adapter were pulled

  // What was received before stays readable; then the loss is noticed.
  EXPECT_EQ(ReceiveFromService(service, 0, 4), "last");
  for (int i = 0; i < 10 && service.LineOpen(0); ++i) service.WaitInput(-1, 100);
  EXPECT_FALSE(service.LineOpen(0));
  EXPECT_EQ(service.Call(kFnStatus, 0, 0), 0);
  for (int i = 0; i < 100; ++i) service.Call(kFnWrite, 'x', 0);
  // Still the port of the line table, served again once the line returns.
  EXPECT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
}

TEST(ResidentService, TcpLineCarriesEveryByteValueBothWays) {
  LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  ResidentService service = ServiceOver(listener.Spec());
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  const std::string all = AllByteValues();
  ASSERT_TRUE(WriteAll(peer, all));
  EXPECT_EQ(ReceiveFromService(service, 0, all.size()), all);
  for (char c : all) service.Call(kFnWrite, static_cast<std::uint8_t>(c), 0);
  EXPECT_EQ(ReadFromFd(peer, all.size()), all);
  close(peer);
}

// An endpoint that hands out its bytes in one block and counts the reads.
struct BlockEndpoint final : Endpoint {
  std::string pending;
  int reads = 0;
  bool Open() override { return true; }
  void Close() override {}
  int Fd() const override { return -1; }
  long Read(std::uint8_t* data, std::size_t capacity) override {
    ++reads;
    const std::size_t n = std::min(capacity, pending.size());
    pending.copy(reinterpret_cast<char*>(data), n);
    pending.erase(0, n);
    return static_cast<long>(n);
  }
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return true; }
};

TEST(ResidentService, BufferedBytesAreAnsweredWithoutReadingTheLine) {
  auto owned = std::make_unique<BlockEndpoint>();
  BlockEndpoint& line = *owned;
  line.pending = std::string(kReceiveRingSize + 10, 'q');
  std::vector<std::unique_ptr<Endpoint>> endpoints;
  endpoints.push_back(std::move(owned));
  ResidentService service(std::move(endpoints));
  ASSERT_EQ(service.Call(kFnProbe, 0, 0), kProbeAnswer);

  std::size_t got = 0;
  while (service.Call(kFnStatus, 0, 0) & kReceiveWaiting) {
    service.Call(kFnRead, 0, 0);
    ++got;
  }
  EXPECT_EQ(got, kReceiveRingSize + 10);
  // One read per ring full, and one that found the line empty.
  EXPECT_EQ(line.reads, 3);
}

}  // namespace
}  // namespace int14
