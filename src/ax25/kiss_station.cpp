#include "ax25/kiss_station.h"

#include <algorithm>

namespace ax25 {

bool KissStation::Put(KissCommand command, const std::uint8_t* data, std::size_t n) {
  const std::size_t k = KissEncode(port_, command, data, n, out_.data() + outCount_,
                                   out_.size() - outCount_);
  outCount_ += k;
  return k != 0;
}

void KissStation::SetTncParameter(KissCommand command, std::uint8_t value) {
  Put(command, &value, 1);
}

void KissStation::SendUnproto(const Address& to, const Path& via, const std::uint8_t* data,
                              std::size_t n) {
  Frame& f = scratch_;
  f.destination = to;
  f.source = link_.Local();
  f.path = via;
  for (std::size_t i = 0; i < f.path.count; ++i) f.path.digis[i].repeated = false;
  f.command = true;
  f.type = FrameType::kUi;
  f.pollFinal = false;
  f.pid = kPidNoLayer3;
  f.infoLength = std::min(n, kMaxInfo);
  std::copy_n(data, f.infoLength, f.info.data());
  std::array<std::uint8_t, kMaxFrameBytes> bytes;
  Put(KissCommand::kData, bytes.data(), EncodeFrame(f, Modulo::k8, bytes.data()));
}

void KissStation::FromLine(const std::uint8_t* data, std::size_t n, Micros now) {
  for (std::size_t i = 0; i < n; ++i) {
    KissFrame k;
    if (!decoder_.Feed(data[i], k)) continue;
    if (k.command != KissCommand::kData || k.port != port_) continue;
    Frame& f = scratch_;
    // The channel was busy for this frame, whatever it was.
    link_.ChannelHeard(k.length, now);
    if (!DecodeFrame(k.data, k.length, Modulo::k8, f)) {
      // I and S frames of a modulo-128 link have a second control byte,
      // which a modulo-8 reading may refuse (an S frame with "information").
      if (link_.State() == LinkState::kDisconnected || !DecodeFrame(k.data, k.length, Modulo::k128, f) ||
          !(f.source == link_.Peer())) {
        continue;
      }
    } else if (link_.ModuloFor(f.source) == Modulo::k128 &&
               !DecodeFrame(k.data, k.length, Modulo::k128, f)) {
      continue;
    }
    heard_.PushDroppingOldest(f);
    if (ReachedStation(f, link_.Local())) link_.Receive(f, now);
  }
  Pump(now);
}

void KissStation::Tick(Micros now) {
  link_.Tick(now);
  Pump(now);
}

void KissStation::Pump(Micros) {
  std::array<std::uint8_t, kMaxFrameBytes> bytes;
  while (out_.size() - outCount_ >= KissEncodedSize(kMaxFrameBytes)) {
    if (!link_.NextFrame(scratch_)) return;
    const Modulo m = link_.ModuloFor(scratch_.destination);
    Put(KissCommand::kData, bytes.data(), EncodeFrame(scratch_, m, bytes.data()));
  }
}

std::size_t KissStation::TakeLineOutput(std::uint8_t* out, std::size_t capacity) {
  const std::size_t n = std::min(capacity, outCount_);
  std::copy_n(out_.data(), n, out);
  std::copy(out_.data() + n, out_.data() + outCount_, out_.data());
  outCount_ -= n;
  return n;
}

bool KissStation::NextHeard(Frame& out) { return heard_.Pop(out); }

}  // namespace ax25
