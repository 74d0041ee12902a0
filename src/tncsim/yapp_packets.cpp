#include "tncsim/yapp_packets.h"

#include <algorithm>

namespace tncsim {

namespace {

YappKind SecondKind(std::uint8_t type, std::uint8_t second) {
  switch (type) {
    case kYappEnq:
      return second == 0x01 ? YappKind::kSi : YappKind::kEnqOther;
    case kYappAck:
      switch (second) {
        case 0x01: return YappKind::kRr;
        case 0x02: return YappKind::kRf;
        case 0x03: return YappKind::kAf;
        case 0x04: return YappKind::kAt;
        case 0x05: return YappKind::kCa;
        case 0x06: return YappKind::kRt;
        default: return YappKind::kAckOther;
      }
    case kYappEf:
      return second == 0x01 ? YappKind::kEf : YappKind::kUnknown;
    case kYappEt:
      return second == 0x01 ? YappKind::kEt : YappKind::kUnknown;
    default:
      return YappKind::kUnknown;
  }
}

YappKind BodyKind(std::uint8_t type) {
  switch (type) {
    case kYappHd: return YappKind::kHd;
    case kYappDt: return YappKind::kDt;
    case kYappNr: return YappKind::kNr;
    case kYappCn: return YappKind::kCn;
    default: return YappKind::kTx;
  }
}

}  // namespace

bool YappReader::Feed(std::uint8_t b, YappPacket& out) {
  switch (state_) {
    case State::kType:
      type_ = b;
      switch (b) {
        case kYappEnq:
        case kYappAck:
        case kYappEf:
        case kYappEt:
          state_ = State::kSecond;
          return false;
        case kYappHd:
        case kYappDt:
        case kYappNr:
        case kYappCn:
        case kYappTx:
          state_ = State::kLength;
          return false;
        default:
          out.kind = YappKind::kUnknown;  // one stray byte, consumed
          out.length = 0;
          return true;
      }
    case State::kSecond:
      state_ = State::kType;
      out.kind = SecondKind(type_, b);
      out.length = 0;
      return true;
    case State::kLength:
      wanted_ = (b == 0 && type_ == kYappDt) ? 256 : b;
      have_ = 0;
      if (wanted_ == 0) break;
      state_ = State::kBody;
      return false;
    case State::kBody:
      body_[have_++] = b;
      if (have_ < wanted_) return false;
      if (type_ == kYappDt && sums_) {
        state_ = State::kSum;
        return false;
      }
      break;
    case State::kSum:
      out.sumOk = b == YappSum(body_.data(), wanted_);
      return Complete(out);
  }
  out.sumOk = true;
  return Complete(out);
}

bool YappReader::Complete(YappPacket& out) {
  state_ = State::kType;
  out.kind = BodyKind(type_);
  out.length = wanted_;
  std::copy(body_.begin(), body_.begin() + wanted_, out.body.begin());
  return true;
}

std::uint8_t YappSum(const std::uint8_t* data, std::size_t n) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  return sum;
}

std::size_t YappControl(std::uint8_t type, std::uint8_t second, std::uint8_t* out) {
  out[0] = type;
  out[1] = second;
  return 2;
}

std::size_t YappWithBody(std::uint8_t type, const std::uint8_t* body, std::size_t n,
                         std::uint8_t* out) {
  n = std::min<std::size_t>(n, type == kYappDt ? 256 : 255);
  out[0] = type;
  out[1] = static_cast<std::uint8_t>(n & 0xFF);
  std::copy(body, body + n, out + 2);
  return n + 2;
}

}  // namespace tncsim
