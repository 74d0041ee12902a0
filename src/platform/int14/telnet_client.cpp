#include "platform/int14/telnet_client.h"

#include <algorithm>

#include "platform/int14/telnet_codes.h"

namespace int14::telnet {

namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kNul = 0;
}  // namespace

void Client::Reset() { *this = Client(); }

int Client::IndexOf(std::uint8_t option) {
  switch (option) {
    case kOptBinary: return kBinary;
    case kOptSga: return kSga;
    case kOptEcho: return kEcho;
    default: return -1;
  }
}

void Client::Answer(std::uint8_t verb, std::uint8_t option) {
  if (answers_.size() - answerCount_ < 3) return;
  answers_[answerCount_++] = kIac;
  answers_[answerCount_++] = verb;
  answers_[answerCount_++] = option;
}

void Client::AskForBinary() {
  if (spokeTelnet_) return;
  spokeTelnet_ = true;
  Answer(kWill, kOptBinary);
  askedUs_[kBinary] = true;
  Answer(kDo, kOptBinary);
  askedHim_[kBinary] = true;
}

void Client::Verb(std::uint8_t verb, std::uint8_t option) {
  AskForBinary();
  const int i = IndexOf(option);
  const auto k = static_cast<std::size_t>(i);
  switch (verb) {
    case kDo:  // the server asks us to enable: BINARY and SGA; never ECHO
      if (i < 0 || i == kEcho) {
        Answer(kWont, option);
      } else if (!us_[k]) {
        us_[k] = true;
        if (!askedUs_[k]) Answer(kWill, option);
      }
      if (i >= 0) askedUs_[k] = false;
      break;
    case kDont:
      if (i < 0) break;
      if (us_[k]) {
        us_[k] = false;
        if (!askedUs_[k]) Answer(kWont, option);
      }
      askedUs_[k] = false;
      break;
    case kWill:  // the server offers: BINARY, SGA and ECHO are taken
      if (i < 0) {
        Answer(kDont, option);
      } else if (!him_[k]) {
        him_[k] = true;
        if (!askedHim_[k]) Answer(kDo, option);
      }
      if (i >= 0) askedHim_[k] = false;
      break;
    case kWont:
      if (i < 0) break;
      if (him_[k]) {
        him_[k] = false;
        if (!askedHim_[k]) Answer(kDont, option);
      }
      askedHim_[k] = false;
      break;
    default: break;
  }
}

std::size_t Client::FromServer(const std::uint8_t* data, std::size_t n, std::uint8_t* out) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Decoded d = decoder_.Feed(data[i]);
    if (d.kind == Decoded::Kind::kVerb) {
      Verb(d.verb, d.byte);
      continue;
    }
    if (d.kind == Decoded::Kind::kSub) AskForBinary();
    if (d.kind != Decoded::Kind::kData) continue;
    const bool cr = afterCr_;
    afterCr_ = false;
    if (!him_[kBinary]) {
      if (cr && d.byte == kNul) continue;  // CR NUL: a bare CR
      afterCr_ = d.byte == kCr;
    }
    out[k++] = d.byte;
  }
  return k;
}

std::size_t Client::ToServer(const std::uint8_t* data, std::size_t n, std::uint8_t* out) const {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = data[i];
    out[k++] = b;
    if (b == kIac) {
      out[k++] = kIac;
    } else if (b == kCr && !us_[kBinary]) {
      out[k++] = kNul;
    }
  }
  return k;
}

std::size_t Client::TakeAnswers(std::uint8_t* out, std::size_t capacity) {
  const std::size_t n = std::min(capacity, answerCount_);
  std::copy_n(answers_.data(), n, out);
  std::copy(answers_.data() + n, answers_.data() + answerCount_, answers_.data());
  answerCount_ -= n;
  return n;
}

}  // namespace int14::telnet
