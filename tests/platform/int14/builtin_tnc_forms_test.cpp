// The built-in TNC's line forms as the line table makes them: the real TNC
// core signs on as itself, and its commands reach the modem program on the
// radio port the entry names, as KISS frames or AGW frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ax25/agw.h"
#include "ax25/frame.h"
#include "ax25/kiss.h"
#include "platform/int14/endpoint.h"

namespace int14 {
namespace {

// A modem program's port on 127.0.0.1: takes one connection.
class ModemPort {
 public:
  // port 0: any free port.
  explicit ModemPort(std::uint16_t port = 0) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listen_, 1), 0);
    socklen_t length = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~ModemPort() {
    if (peer_ >= 0) close(peer_);
    close(listen_);
  }
  std::uint16_t Port() const { return port_; }
  bool Accept() {
    peer_ = accept(listen_, nullptr, nullptr);
    return peer_ >= 0;
  }
  // Everything the endpoint sent within ms.
  std::string Received(int ms) {
    std::string got;
    pollfd p{peer_, POLLIN, 0};
    while (poll(&p, 1, ms) == 1) {
      char buffer[4096];
      const ssize_t n = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      ms = 50;
    }
    return got;
  }

 private:
  int listen_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

// What the TNC says to the host until its prompt (or a second passes).
std::string HostText(Endpoint& e) {
  std::string text;
  for (int i = 0; i < 50 && text.find("cmd:") == std::string::npos; ++i) {
    pollfd p{e.Fd(), POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char buffer[1024];
    const long n = e.Read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Type(Endpoint& e, std::string_view text) {
  ASSERT_TRUE(e.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct KissSeen {
  std::uint8_t port;
  ax25::KissCommand command;
  std::string data;
};

std::vector<KissSeen> KissFrames(const std::string& bytes) {
  std::vector<KissSeen> frames;
  ax25::KissDecoder d;
  for (char c : bytes) {
    ax25::KissFrame k;
    if (d.Feed(static_cast<std::uint8_t>(c), k)) {
      frames.push_back({k.port, k.command,
                        std::string(reinterpret_cast<const char*>(k.data), k.length)});
    }
  }
  return frames;
}

std::vector<ax25::AgwHeader> AgwFrames(const std::string& bytes) {
  std::vector<ax25::AgwHeader> frames;
  ax25::AgwReader reader;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ax25::AgwFrame f;
    bool ready = false;
    const std::size_t k = reader.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
                                      bytes.size() - at, f, ready);
    if (k == 0) break;
    at += k;
    if (ready) frames.push_back(f.header);
  }
  return frames;
}

std::unique_ptr<Endpoint> OpenForm(const std::string& form, ModemPort& modem) {
  std::string reason;
  std::unique_ptr<Endpoint> e = MakeEndpoint(form, reason);
  EXPECT_NE(e, nullptr) << form << ": " << reason;
  if (!e) return e;
  EXPECT_TRUE(e->Open()) << form;
  EXPECT_TRUE(modem.Accept());
  return e;
}

TEST(BuiltInTncForms, KissOverTcpSignsOnAsItselfAndKeysTheNamedRadioPort) {
  ModemPort modem;
  auto e = OpenForm("kiss+tcp:127.0.0.1:" + std::to_string(modem.Port()) + "#3", modem);
  ASSERT_NE(e, nullptr);
  const std::string signOn = HostText(*e);
  EXPECT_NE(signOn.find("VEXAL built-in TNC"), std::string::npos) << signOn;
  EXPECT_EQ(signOn.find("simulated"), std::string::npos) << signOn;
  EXPECT_NE(signOn.find("cmd:"), std::string::npos) << signOn;
  modem.Received(200);  // the parameters of power-on

  Type(*e, "TXDELAY 12\rPERSIST 200\rSLOTTIME 4\rC W1AW\r");
  std::vector<KissSeen> frames = KissFrames(modem.Received(1000));
  const struct {
    ax25::KissCommand command;
    std::uint8_t value;
  } keying[] = {{ax25::KissCommand::kTxDelay, 12},
                {ax25::KissCommand::kPersist, 200},
                {ax25::KissCommand::kSlotTime, 4}};
  for (const auto& k : keying) {
    bool seen = false;
    for (const KissSeen& f : frames) {
      seen = seen || (f.command == k.command && f.data == std::string(1, static_cast<char>(k.value)));
    }
    EXPECT_TRUE(seen) << "KISS parameter " << static_cast<int>(k.command);
  }
  bool sabm = false;
  for (const KissSeen& f : frames) {
    EXPECT_EQ(f.port, 3) << "every frame on the named radio port";
    ax25::Frame frame;
    if (f.command == ax25::KissCommand::kData &&
        ax25::DecodeFrame(reinterpret_cast<const std::uint8_t*>(f.data.data()), f.data.size(),
                          ax25::Modulo::k8, frame)) {
      sabm = sabm || (frame.type == ax25::FrameType::kSabme &&
                      ax25::FormatAddress(frame.destination).View() == "W1AW");
    }
  }
  EXPECT_TRUE(sabm);
}

TEST(BuiltInTncForms, AgwRegistersMycallAndConnectsOnTheNamedRadioPort) {
  ModemPort modem;
  auto e = OpenForm("agw:127.0.0.1:" + std::to_string(modem.Port()) + "#2", modem);
  ASSERT_NE(e, nullptr);
  const std::string signOn = HostText(*e);
  EXPECT_NE(signOn.find("VEXAL built-in TNC"), std::string::npos) << signOn;
  Type(*e, "MYCALL N0AGW-3\rC W1AW\r");
  const std::vector<ax25::AgwHeader> frames = AgwFrames(modem.Received(1000));
  bool registered = false;
  bool connect = false;
  for (const ax25::AgwHeader& h : frames) {
    registered = registered || (h.kind == 'X' && h.callFrom.View() == "N0AGW-3");
    if (h.kind == 'C') {
      connect = true;
      EXPECT_EQ(h.port, 2);
      EXPECT_EQ(h.callFrom.View(), "N0AGW-3");
      EXPECT_EQ(h.callTo.View(), "W1AW");
    }
  }
  EXPECT_TRUE(registered);
  EXPECT_TRUE(connect);
}

// The modem program restarts: the line is lost, cannot open while nothing
// listens, and opens again afterwards with the TNC as it was (no second
// sign-on), the new program keyed as the TNC was told before.
TEST(BuiltInTncForms, KissOverTcpReconnectsWhenTheModemProgramComesBack) {
  std::uint16_t port = 0;
  std::unique_ptr<Endpoint> e;
  {
    ModemPort modem;
    port = modem.Port();
    e = OpenForm("kiss+tcp:127.0.0.1:" + std::to_string(port), modem);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(HostText(*e).find("cmd:"), std::string::npos);
    Type(*e, "TXDELAY 15\r");
    HostText(*e);
  }  // the modem program goes away
  pollfd p{e->Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  std::uint8_t b = 0;
  EXPECT_LT(e->Read(&b, 1), 0);
  e->Close();
  EXPECT_FALSE(e->Open());

  ModemPort again(port);
  ASSERT_TRUE(e->Open());
  ASSERT_TRUE(again.Accept());
  bool keyed = false;
  for (const KissSeen& f : KissFrames(again.Received(1000))) {
    keyed = keyed || (f.command == ax25::KissCommand::kTxDelay && f.data == "\x0f");
  }
  EXPECT_TRUE(keyed) << "TXDELAY 15 given to the restarted program";
  Type(*e, "C W1AW\r");
  EXPECT_EQ(HostText(*e).find("VEXAL built-in TNC"), std::string::npos);
  bool sabm = false;
  for (const KissSeen& f : KissFrames(again.Received(1000))) {
    sabm = sabm || f.command == ax25::KissCommand::kData;
  }
  EXPECT_TRUE(sabm) << "the connect reaches the new connection";
}

// A modem program that is not there: the open fails with the line's reason.
TEST(BuiltInTncForms, AModemPortNobodyListensOnSaysSo) {
  std::uint16_t port = 0;
  {
    ModemPort closed;
    port = closed.Port();
  }
  for (const std::string prefix : {"kiss+tcp:", "agw:"}) {
    std::string reason;
    auto e = MakeEndpoint(prefix + "127.0.0.1:" + std::to_string(port), reason);
    ASSERT_NE(e, nullptr) << reason;
    EXPECT_FALSE(e->Open());
    EXPECT_NE(e->OpenError().find("connection refused"), std::string_view::npos) << e->OpenError();
  }
}

}  // namespace
}  // namespace int14
