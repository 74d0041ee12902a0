#include "platform/int14/telnet_decoder.h"

#include "platform/int14/telnet_codes.h"

namespace int14::telnet {

void Decoder::Keep(std::uint8_t b) {
  if (subLength_ < sub_.size()) sub_[subLength_++] = b;
}

Decoded Decoder::Feed(std::uint8_t b) {
  switch (state_) {
    case State::kData:
      if (b != kIac) return {Decoded::Kind::kData, b};
      state_ = State::kAfterIac;
      return {};
    case State::kAfterIac:
      state_ = State::kData;
      if (b == kIac) return {Decoded::Kind::kData, b};
      if (b == kWill || b == kWont || b == kDo || b == kDont) {
        verb_ = b;
        state_ = State::kOption;
      } else if (b == kSb) {
        subLength_ = 0;
        state_ = State::kSub;
      }
      return {};
    case State::kOption:
      state_ = State::kData;
      return {Decoded::Kind::kVerb, b, verb_};
    case State::kSub:
      if (b == kIac) {
        state_ = State::kSubIac;
      } else {
        Keep(b);
      }
      return {};
    case State::kSubIac:
      if (b == kIac) {
        Keep(b);
        state_ = State::kSub;
        return {};
      }
      state_ = State::kData;
      if (b != kSe) return {};
      return {Decoded::Kind::kSub};
  }
  return {};
}

}  // namespace int14::telnet
