// telnet:HOST:PORT, a node's telnet port: a TCP line (tcp_endpoint.cpp)
// with the client side of Telnet (telnet_client.h) between it and the
// terminal. Negotiation is answered and never shown.
#include <sys/socket.h>

#include <array>

#include "platform/int14/endpoint.h"
#include "platform/int14/telnet_client.h"

namespace int14 {

namespace {

constexpr std::size_t kWriteChunk = 512;

class TelnetEndpoint final : public Endpoint {
 public:
  explicit TelnetEndpoint(std::unique_ptr<Endpoint> tcp) : tcp_(std::move(tcp)) {}
  ~TelnetEndpoint() override { Close(); }

  bool Open() override {
    if (open_) return true;
    if (!tcp_->Open()) return false;
    open_ = true;
    client_.Reset();
    // A server's Synch (IAC DM sent as urgent data) stays in the stream,
    // where the decoder takes it as the command it is.
    const int one = 1;
    setsockopt(tcp_->Fd(), SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
    return true;
  }
  void Close() override {
    tcp_->Close();
    open_ = false;
  }
  int Fd() const override { return tcp_->Fd(); }

  // The server's bytes are decoded in place: the data never outgrows them.
  long Read(std::uint8_t* data, std::size_t capacity) override {
    const long r = tcp_->Read(data, capacity);
    if (r <= 0) return r;
    const std::size_t n = client_.FromServer(data, static_cast<std::size_t>(r), data);
    if (!SendAnswers()) return -1;
    return static_cast<long>(n);
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    std::array<std::uint8_t, 2 * kWriteChunk> wire;
    for (std::size_t at = 0; at < n; at += kWriteChunk) {
      const std::size_t k = std::min(kWriteChunk, n - at);
      if (!tcp_->Write(wire.data(), client_.ToServer(data + at, k, wire.data()))) return false;
    }
    return true;
  }

  // The server has no modem lines or rate to set; a break would be Telnet's
  // BREAK, which a node does not take as a TNC's.
  void SetRts(bool) override {}
  void SendBreak() override {}
  bool SetRate(std::uint32_t) override { return false; }

  std::string_view LostReason() const override { return tcp_->LostReason(); }
  std::string_view OpenError() const override { return tcp_->OpenError(); }

 private:
  bool SendAnswers() {
    std::array<std::uint8_t, telnet::Client::kAnswerBytes> answers;
    const std::size_t n = client_.TakeAnswers(answers.data(), answers.size());
    return n == 0 || tcp_->Write(answers.data(), n);
  }

  std::unique_ptr<Endpoint> tcp_;
  telnet::Client client_;
  bool open_ = false;  // a connection whose negotiation the client follows
};

}  // namespace

std::unique_ptr<Endpoint> MakeTelnetEndpoint(std::unique_ptr<Endpoint> tcp) {
  if (!tcp) return nullptr;
  return std::make_unique<TelnetEndpoint>(std::move(tcp));
}

}  // namespace int14
