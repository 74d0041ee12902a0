// A serial line carried by Telnet Com Port Control (RFC 2217): a TCP stream
// whose data has IAC (255) doubled, and whose subnegotiations set the rate,
// the frame (8N1), RTS and break. The server's modem-state notifications are
// kept; everything else it offers is refused once.
#include <poll.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/int14/endpoint.h"
#include "platform/int14/telnet_codes.h"

namespace int14 {

namespace {

using namespace telnet;

constexpr std::uint8_t kDataSize8 = 8;
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kStopSize1 = 1;
// As long as tcsendbreak holds a break on a real line.
constexpr int kBreakMs = 250;

class Rfc2217Endpoint final : public Endpoint {
 public:
  explicit Rfc2217Endpoint(std::unique_ptr<Endpoint> tcp) : tcp_(std::move(tcp)) {}
  ~Rfc2217Endpoint() override { Close(); }

  bool Open() override {
    if (!tcp_->Open()) return false;
    state_ = State::kData;
    answered_.fill(false);
    modemState_ = 0;
    std::string s;
    AppendVerb(kWill, kOptComPort, s);
    AppendVerb(kWill, kOptBinary, s);
    AppendVerb(kDo, kOptBinary, s);
    AppendVerb(kDo, kOptSga, s);
    AppendRate(s);
    AppendComPortSub(kSetDataSize, &kDataSize8, 1, s);
    AppendComPortSub(kSetParity, &kParityNone, 1, s);
    AppendComPortSub(kSetStopSize, &kStopSize1, 1, s);
    const std::uint8_t rts = rts_ ? kCtlRtsOn : kCtlRtsOff;
    AppendComPortSub(kSetControl, &rts, 1, s);
    return Send(s);
  }

  void Close() override { tcp_->Close(); }
  int Fd() const override { return tcp_->Fd(); }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    // The line's bytes are never more than the stream's, so a raw block of
    // the caller's size always fits.
    std::array<std::uint8_t, 4096> raw;
    const long n = tcp_->Read(raw.data(), std::min(capacity, raw.size()));
    if (n <= 0) return n;
    std::string replies;
    std::size_t out = 0;
    for (long i = 0; i < n; ++i) {
      int b = Decode(raw[static_cast<std::size_t>(i)], replies);
      if (b >= 0) data[out++] = static_cast<std::uint8_t>(b);
    }
    if (!replies.empty()) Send(replies);
    return static_cast<long>(out);
  }

  bool Write(const std::uint8_t* data, std::size_t n) override {
    std::string s;
    s.reserve(n + 8);
    for (std::size_t i = 0; i < n; ++i) AppendByte(data[i], s);
    return Send(s);
  }

  void SetRts(bool active) override {
    rts_ = active;
    const std::uint8_t v = active ? kCtlRtsOn : kCtlRtsOff;
    std::string s;
    AppendComPortSub(kSetControl, &v, 1, s);
    Send(s);
  }

  void SendBreak() override {
    std::string s;
    AppendComPortSub(kSetControl, &kCtlBreakOn, 1, s);
    Send(s);
    poll(nullptr, 0, kBreakMs);
    s.clear();
    AppendComPortSub(kSetControl, &kCtlBreakOff, 1, s);
    Send(s);
  }

  bool SetRate(std::uint32_t bitsPerSecond) override {
    if (bitsPerSecond == 0) return false;
    rate_ = bitsPerSecond;
    std::string s;
    AppendRate(s);
    return Send(s);
  }

 private:
  enum class State : std::uint8_t { kData, kAfterIac, kOption, kSub, kSubIac };

  bool Send(const std::string& s) {
    return tcp_->Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  void AppendRate(std::string& s) const {
    const std::array<std::uint8_t, 4> v{
        static_cast<std::uint8_t>(rate_ >> 24), static_cast<std::uint8_t>(rate_ >> 16),
        static_cast<std::uint8_t>(rate_ >> 8), static_cast<std::uint8_t>(rate_)};
    AppendComPortSub(kSetBaudRate, v.data(), v.size(), s);
  }

  // The data byte b stands for, or -1 when it belongs to the protocol.
  int Decode(std::uint8_t b, std::string& replies) {
    switch (state_) {
      case State::kData:
        if (b != kIac) return b;
        state_ = State::kAfterIac;
        return -1;
      case State::kAfterIac:
        if (b == kIac) {
          state_ = State::kData;
          return b;
        }
        if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          subLength_ = 0;
          state_ = State::kSub;
        } else {
          state_ = State::kData;
        }
        return -1;
      case State::kOption:
        state_ = State::kData;
        Negotiate(verb_, b, replies);
        return -1;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (subLength_ < sub_.size()) {
          sub_[subLength_++] = b;
        }
        return -1;
      case State::kSubIac:
        if (b == kIac) {
          if (subLength_ < sub_.size()) sub_[subLength_++] = b;
          state_ = State::kSub;
          return -1;
        }
        state_ = State::kData;
        if (b == kSe && subLength_ >= 3 && sub_[0] == kOptComPort &&
            sub_[1] == kNotifyModemState + kServerOffset) {
          modemState_ = sub_[2];
        }
        return -1;
    }
    return -1;
  }

  // What we asked for in Open is agreed already; other offers are refused,
  // each once, so that the two sides cannot answer each other forever.
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
    const bool ours = option == kOptBinary || option == kOptSga || option == kOptComPort;
    if (ours || answered_[option]) return;
    if (verb == kWill) {
      AppendVerb(kDont, option, replies);
    } else if (verb == kDo) {
      AppendVerb(kWont, option, replies);
    } else {
      return;
    }
    answered_[option] = true;
  }

  std::unique_ptr<Endpoint> tcp_;
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::array<std::uint8_t, 16> sub_{};
  std::size_t subLength_ = 0;
  std::array<bool, 256> answered_{};
  std::uint8_t modemState_ = 0;  // the server's last CD/RI/DSR/CTS notification
  std::uint32_t rate_ = kDefaultRate;
  bool rts_ = true;
};

}  // namespace

std::unique_ptr<Endpoint> MakeRfc2217Endpoint(std::string_view hostPort) {
  std::unique_ptr<Endpoint> tcp = MakeTcpEndpoint(hostPort);
  if (!tcp) return nullptr;
  return std::make_unique<Rfc2217Endpoint>(std::move(tcp));
}

}  // namespace int14
