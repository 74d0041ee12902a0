#include "ax25/frame.h"

#include <algorithm>

namespace ax25 {

namespace {

// Control field bits. I: N(S) in bits 1-3 (modulo 8), bit 0 clear. S: bits
// 0-1 are 01, bits 2-3 the kind. U: bits 0-1 are 11, the rest the kind.
constexpr std::uint8_t kPollFinal8 = 0x10;
constexpr std::uint8_t kPollFinal128 = 0x01;  // in the second control byte
constexpr std::uint8_t kSupervisory = 0x01;
constexpr std::uint8_t kUnnumbered = 0x03;
constexpr std::uint8_t kRrBits = 0x01;
constexpr std::uint8_t kRnrBits = 0x05;
constexpr std::uint8_t kRejBits = 0x09;
constexpr std::uint8_t kSrejBits = 0x0D;
constexpr std::uint8_t kSabmeBits = 0x6F;
constexpr std::uint8_t kSabmBits = 0x2F;
constexpr std::uint8_t kDiscBits = 0x43;
constexpr std::uint8_t kDmBits = 0x0F;
constexpr std::uint8_t kUaBits = 0x63;
constexpr std::uint8_t kFrmrBits = 0x87;
constexpr std::uint8_t kUiBits = 0x03;
constexpr std::uint8_t kXidBits = 0xAF;

struct UnnumberedKind {
  FrameType type;
  std::uint8_t bits;
};
constexpr UnnumberedKind kUnnumberedKinds[] = {
    {FrameType::kSabme, kSabmeBits}, {FrameType::kSabm, kSabmBits}, {FrameType::kDisc, kDiscBits},
    {FrameType::kDm, kDmBits},       {FrameType::kUa, kUaBits},     {FrameType::kFrmr, kFrmrBits},
    {FrameType::kUi, kUiBits},       {FrameType::kXid, kXidBits},
};

constexpr std::uint8_t SupervisoryBits(FrameType t) {
  return t == FrameType::kRr ? kRrBits : t == FrameType::kRnr ? kRnrBits : t == FrameType::kRej ? kRejBits : kSrejBits;
}

}  // namespace

std::size_t EncodeFrame(const Frame& f, Modulo modulo, std::uint8_t* out) {
  std::size_t n = 0;
  const std::size_t digis = std::min<std::size_t>(f.path.count, kMaxDigis);
  EncodeAddress(f.destination, f.command, false, out + n);
  n += kAddressBytes;
  EncodeAddress(f.source, !f.command, digis == 0, out + n);
  n += kAddressBytes;
  for (std::size_t i = 0; i < digis; ++i) {
    EncodeAddress(f.path.digis[i].address, f.path.digis[i].repeated, i + 1 == digis, out + n);
    n += kAddressBytes;
  }
  const bool wide = modulo == Modulo::k128;
  const std::uint8_t mask = wide ? 0x7F : 0x07;
  const std::uint8_t ns = f.ns & mask;
  const std::uint8_t nr = f.nr & mask;
  if (f.type == FrameType::kI) {
    if (wide) {
      out[n++] = static_cast<std::uint8_t>(ns << 1);
      out[n++] = static_cast<std::uint8_t>((nr << 1) | (f.pollFinal ? kPollFinal128 : 0));
    } else {
      out[n++] = static_cast<std::uint8_t>((nr << 5) | (f.pollFinal ? kPollFinal8 : 0) | (ns << 1));
    }
  } else if (IsSupervisory(f.type)) {
    const std::uint8_t bits = SupervisoryBits(f.type);
    if (wide) {
      out[n++] = bits;
      out[n++] = static_cast<std::uint8_t>((nr << 1) | (f.pollFinal ? kPollFinal128 : 0));
    } else {
      out[n++] = static_cast<std::uint8_t>((nr << 5) | (f.pollFinal ? kPollFinal8 : 0) | bits);
    }
  } else {
    std::uint8_t bits = 0;
    for (const UnnumberedKind& k : kUnnumberedKinds) {
      if (k.type == f.type) bits = k.bits;
    }
    out[n++] = static_cast<std::uint8_t>(bits | (f.pollFinal ? kPollFinal8 : 0));
  }
  const std::size_t info = std::min(f.infoLength, kMaxInfo);
  if (CarriesInfo(f.type)) out[n++] = f.pid;
  if (CarriesInfo(f.type) || CarriesBareInfo(f.type)) {
    std::copy_n(f.info.data(), info, out + n);
    n += info;
  }
  return n;
}

bool DecodeFrame(const std::uint8_t* data, std::size_t n, Modulo modulo, Frame& out) {
  std::size_t at = 0;
  bool destinationBit = false;
  bool sourceBit = false;
  bool last = false;
  if (n < 2 * kAddressBytes + 1) return false;
  if (!DecodeAddress(data, out.destination, destinationBit, last) || last) return false;
  if (!DecodeAddress(data + kAddressBytes, out.source, sourceBit, last)) return false;
  at = 2 * kAddressBytes;
  out.path.count = 0;
  while (!last) {
    if (out.path.count == kMaxDigis || n < at + kAddressBytes) return false;
    Digipeater& d = out.path.digis[out.path.count++];
    if (!DecodeAddress(data + at, d.address, d.repeated, last)) return false;
    at += kAddressBytes;
  }
  out.command = destinationBit || !sourceBit;
  if (at >= n) return false;

  const bool wide = modulo == Modulo::k128;
  const std::uint8_t c = data[at++];
  out.ns = out.nr = 0;
  out.pid = kPidNoLayer3;
  out.infoLength = 0;
  if ((c & 0x01) == 0 || (c & kUnnumbered) == kSupervisory) {
    const bool isI = (c & 0x01) == 0;
    if (isI) {
      out.type = FrameType::kI;
    } else {
      const std::uint8_t kind = c & 0x0F;
      if (kind == kRrBits) {
        out.type = FrameType::kRr;
      } else if (kind == kRnrBits) {
        out.type = FrameType::kRnr;
      } else if (kind == kRejBits) {
        out.type = FrameType::kRej;
      } else {
        out.type = FrameType::kSrej;
      }
    }
    if (wide) {
      if (!isI && (c & 0xF0) != 0) return false;
      if (at >= n) return false;
      const std::uint8_t c2 = data[at++];
      out.ns = isI ? static_cast<std::uint8_t>(c >> 1) : 0;
      out.nr = static_cast<std::uint8_t>(c2 >> 1);
      out.pollFinal = (c2 & kPollFinal128) != 0;
    } else {
      out.ns = isI ? static_cast<std::uint8_t>((c >> 1) & 0x07) : 0;
      out.nr = static_cast<std::uint8_t>(c >> 5);
      out.pollFinal = (c & kPollFinal8) != 0;
    }
  } else {
    const std::uint8_t bits = c & static_cast<std::uint8_t>(~kPollFinal8);
    bool known = false;
    for (const UnnumberedKind& k : kUnnumberedKinds) {
      if (k.bits == bits) {
        out.type = k.type;
        known = true;
      }
    }
    if (!known) return false;
    out.pollFinal = (c & kPollFinal8) != 0;
  }
  if (CarriesInfo(out.type)) {
    if (at >= n) return false;
    out.pid = data[at++];
  }
  const std::size_t info = n - at;
  if (info != 0 && !CarriesInfo(out.type) && !CarriesBareInfo(out.type)) return false;
  if (info > kMaxInfo) return false;
  std::copy_n(data + at, info, out.info.data());
  out.infoLength = info;
  return true;
}

void ReplyAddresses(const Frame& received, Frame& reply) {
  reply.destination = received.source;
  reply.source = received.destination;
  reply.path.count = received.path.count;
  for (std::size_t i = 0; i < received.path.count; ++i) {
    reply.path.digis[i].address = received.path.digis[received.path.count - 1 - i].address;
    reply.path.digis[i].repeated = false;
  }
}

}  // namespace ax25
