// A serial line carried by Telnet Com Port Control (RFC 2217): a TCP stream
// whose data has IAC (255) doubled, and whose subnegotiations set the rate,
// the framing (8N1 unless the entry says otherwise), flow control, RTS and
// break. The first open waits briefly for the server's answers on the
// framing, so that a server whose line keeps another framing is refused with
// its reason instead of carrying garbled bytes. The server's modem-state
// notifications are kept; everything else it offers is refused once.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/text.h"
#include "platform/int14/endpoint.h"
#include "platform/int14/fd_io.h"
#include "platform/int14/telnet_codes.h"
#include "platform/int14/telnet_decoder.h"

namespace int14 {

namespace {

using namespace telnet;

// As long as tcsendbreak holds a break on a real line.
constexpr int kBreakMs = 250;
// How long the first open waits for the answers on the framing. A server
// that says nothing by then is taken at its word.
constexpr int kFramingAnswerMs = 1000;
constexpr std::size_t kRawBlock = 4096;
// How often the waiting open looks at the stream again.
constexpr int kAnswerLookMs = 5;

// The wire values of SET-PARITY, in the order of Parity.
constexpr std::uint8_t kParityCodes[] = {1, 2, 3, 4, 5};  // none, odd, even, mark, space
// SET-CONTROL values for outbound flow control.
constexpr std::uint8_t kCtlFlowNone = 1;
constexpr std::uint8_t kCtlFlowXonXoff = 2;
constexpr std::uint8_t kCtlFlowHardware = 3;

// The three framing commands and what each asks for.
struct FramingAsk {
  std::uint8_t command;
  std::uint8_t value;
};

class Rfc2217Endpoint final : public Endpoint {
 public:
  Rfc2217Endpoint(std::unique_ptr<Endpoint> tcp, const LineSettings& line)
      : tcp_(std::move(tcp)), rate_(line.rate), line_(line) {
    asks_ = {{{kSetDataSize, line.framing.dataBits},
              {kSetParity, kParityCodes[static_cast<std::size_t>(line.framing.parity)]},
              {kSetStopSize, line.framing.stopBits}}};
  }
  ~Rfc2217Endpoint() override { Close(); }

  bool Open() override {
    error_.Assign("");
    if (!tcp_->Open()) {
      error_.Assign(tcp_->OpenError());
      return false;
    }
    telnet_ = telnet::Decoder();
    answered_.fill(false);
    modemState_ = 0;
    std::string s;
    AppendVerb(kWill, kOptComPort, s);
    AppendVerb(kWill, kOptBinary, s);
    AppendVerb(kDo, kOptBinary, s);
    AppendVerb(kDo, kOptSga, s);
    AppendRate(s);
    for (const FramingAsk& ask : asks_) AppendComPortSub(ask.command, &ask.value, 1, s);
    const std::uint8_t flow = line_.flow == FlowControl::kRtsCts     ? kCtlFlowHardware
                              : line_.flow == FlowControl::kXonXoff ? kCtlFlowXonXoff
                                                                     : kCtlFlowNone;
    AppendComPortSub(kSetControl, &flow, 1, s);
    const std::uint8_t rts = rts_ ? kCtlRtsOn : kCtlRtsOff;
    AppendComPortSub(kSetControl, &rts, 1, s);
    if (!Send(s)) return false;
    if (!checkedFraming_ && !AwaitFraming()) {
      tcp_->Close();
      return false;
    }
    checkedFraming_ = true;
    return true;
  }

  void Close() override { tcp_->Close(); }
  int Fd() const override { return tcp_->Fd(); }

  long Read(std::uint8_t* data, std::size_t capacity) override {
    // The line's bytes are never more than the stream's, so a raw block of
    // the caller's size always fits.
    std::array<std::uint8_t, kRawBlock> raw;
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

  // Data bytes are escaped into a small buffer first, so that a line with
  // room for part of it never splits a doubled IAC. Only bytes the line has
  // begun to take count as taken: nothing stays behind here, where a writer
  // that believes its block gone would wait for ever on the answer to it.
  long Offer(const std::uint8_t* data, std::size_t n) override {
    std::size_t taken = 0;
    std::size_t wire = 0;
    while (taken < n && wire + 2 <= escaped_.size()) {
      const std::uint8_t b = data[taken++];
      escaped_[wire++] = b;
      if (b == telnet::kIac) escaped_[wire++] = b;
    }
    std::size_t sent = 0;
    while (sent < wire) {
      const long w = tcp_->Offer(escaped_.data() + sent, wire - sent);
      if (w < 0) return -1;
      if (w == 0) break;
      sent += static_cast<std::size_t>(w);
    }
    return sent == wire ? static_cast<long>(taken) : InputBytesBegun(data, taken, sent);
  }
  void WaitRoom(int extraFd, int timeoutMs) override { tcp_->WaitRoom(extraFd, timeoutMs); }
  void SetPaced(bool on) override { tcp_->SetPaced(on); }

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

  std::string_view OpenError() const override { return error_.View(); }

 private:
  // Looks at what the server has sent, without taking it, until it has
  // answered the three framing commands or the wait is over; false when an
  // answer is not what was asked. The bytes stay in the stream for Read.
  bool AwaitFraming() {
    const std::uint64_t end = MonotonicNowMs() + kFramingAnswerMs;
    std::array<std::uint8_t, kRawBlock> seen;
    std::array<std::uint8_t, 3> answers{};
    for (;;) {
      const ssize_t n = recv(tcp_->Fd(), seen.data(), seen.size(), MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) {
        error_.Assign("the server closed the connection");
        return false;
      }
      if (n > 0) {
        answers.fill(0);
        ScanAnswers(seen.data(), static_cast<std::size_t>(n), answers);
      }
      const bool all = std::all_of(answers.begin(), answers.end(), [](std::uint8_t a) { return a != 0; });
      // A server that says nothing in time, or floods data first, is taken at its word.
      if (all || n == static_cast<ssize_t>(seen.size())) break;
      if (MonotonicNowMs() >= end) return true;
      poll(nullptr, 0, kAnswerLookMs);
    }
    for (std::size_t i = 0; i < asks_.size(); ++i) {
      if (answers[i] != asks_[i].value) {
        error_.Assign("the server's line does not take the framing ");
        error_.Append(FramingText(line_.framing));
        return false;
      }
    }
    return true;
  }

  // The server's answers to the framing commands among raw stream bytes:
  // IAC SB COM-PORT (command + 100) value IAC SE.
  void ScanAnswers(const std::uint8_t* raw, std::size_t n, std::array<std::uint8_t, 3>& answers) const {
    constexpr std::size_t kAnswerLength = 7;
    for (std::size_t i = 0; i + kAnswerLength <= n; ++i) {
      if (raw[i] != kIac || raw[i + 1] != kSb || raw[i + 2] != kOptComPort ||
          raw[i + 5] != kIac || raw[i + 6] != kSe) {
        continue;
      }
      for (std::size_t k = 0; k < asks_.size(); ++k) {
        if (raw[i + 3] == asks_[k].command + kServerOffset) answers[k] = raw[i + 4];
      }
    }
  }


  // How many of the `taken` input bytes the line began to take when it took
  // `sent` escaped ones; -1 when the line is gone. A split IAC's second half
  // goes now, waiting for room, as the server reads nothing else until then.
  long InputBytesBegun(const std::uint8_t* data, std::size_t taken, std::size_t sent) {
    std::size_t wire = 0;
    std::size_t gone = 0;
    while (gone < taken) {
      const std::size_t width = data[gone] == telnet::kIac ? 2 : 1;
      if (wire + width > sent) break;
      wire += width;
      ++gone;
    }
    if (wire == sent) return static_cast<long>(gone);
    return tcp_->Write(&telnet::kIac, 1) ? static_cast<long>(gone + 1) : -1;
  }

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
    const telnet::Decoded d = telnet_.Feed(b);
    switch (d.kind) {
      case telnet::Decoded::Kind::kData:
        return d.byte;
      case telnet::Decoded::Kind::kVerb:
        Negotiate(d.verb, d.byte, replies);
        break;
      case telnet::Decoded::Kind::kSub:
        if (const auto sub = telnet_.Sub();
            sub.size() >= 3 && sub[0] == kOptComPort && sub[1] == kNotifyModemState + kServerOffset) {
          modemState_ = sub[2];
        }
        break;
      case telnet::Decoded::Kind::kNothing:
        break;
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
  std::array<std::uint8_t, 2 * kAheadHighBytes> escaped_{};
  telnet::Decoder telnet_;
  std::array<bool, 256> answered_{};
  std::uint8_t modemState_ = 0;  // the server's last CD/RI/DSR/CTS notification
  std::uint32_t rate_ = kDefaultRate;
  bool rts_ = true;
  LineSettings line_;
  std::array<FramingAsk, 3> asks_{};
  bool checkedFraming_ = false;
  vexal::Text255 error_;
};

}  // namespace

std::unique_ptr<Endpoint> MakeRfc2217Endpoint(std::string_view hostPort, const LineSettings& line) {
  std::unique_ptr<Endpoint> tcp = MakeTcpEndpoint(hostPort);
  if (!tcp) return nullptr;
  return std::make_unique<Rfc2217Endpoint>(std::move(tcp), line);
}

}  // namespace int14
