#include "ax25/xid.h"

#include <algorithm>

namespace ax25 {

namespace {

constexpr std::uint8_t kFormat = 0x82;  // general purpose XID information
constexpr std::uint8_t kGroup = 0x80;   // parameter negotiation

// Parameter identifiers.
constexpr std::uint8_t kClasses = 2;
constexpr std::uint8_t kOptional = 3;
constexpr std::uint8_t kInfoRx = 6;
constexpr std::uint8_t kWindowRx = 8;
constexpr std::uint8_t kAckTimer = 9;
constexpr std::uint8_t kRetries = 10;

// Classes of procedures, as the 16-bit value is sent: balanced mode (ABM),
// half duplex. (direwolf refuses an offer without the ABM bit here.)
constexpr std::uint16_t kBalancedHalfDuplex = 0x2100;
// Optional functions, as the 24-bit value is sent.
constexpr std::uint32_t kRej = 0x020000;
constexpr std::uint32_t kSrej = 0x040000;
constexpr std::uint32_t kExtendedAddress = 0x800000;
constexpr std::uint32_t kModulo8 = 0x000400;
constexpr std::uint32_t kModulo128 = 0x000800;
constexpr std::uint32_t kTest = 0x002000;
constexpr std::uint32_t kFcs16 = 0x008000;
constexpr std::uint32_t kSynchronousTx = 0x000002;

constexpr std::uint8_t kMaxWindow8 = 7;
constexpr std::uint8_t kMaxWindow128 = 127;
constexpr std::uint16_t kMinT1Ms = 100;
constexpr std::uint16_t kMaxT1Ms = 60000;

std::uint32_t BigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

std::size_t Put(std::uint8_t* out, std::uint8_t id, std::uint32_t value, std::uint8_t length) {
  out[0] = id;
  out[1] = length;
  for (std::uint8_t i = 0; i < length; ++i) {
    out[2 + i] = static_cast<std::uint8_t>(value >> (8 * (length - 1 - i)));
  }
  return 2u + length;
}

}  // namespace

XidParams XidDefaults(Modulo modulo) {
  XidParams p;
  p.modulo128 = modulo == Modulo::k128;
  p.srej = false;
  p.window = p.modulo128 ? 32 : 4;
  return p;
}

bool ReadXid(const std::uint8_t* data, std::size_t n, Modulo modulo, XidParams& out) {
  out = XidDefaults(modulo);
  if (n < 4 || data[0] != kFormat || data[1] != kGroup) return false;
  const std::size_t group = std::min<std::size_t>(BigEndian(data + 2, 2), n - 4);
  const std::uint8_t* p = data + 4;
  const std::uint8_t* end = p + group;
  while (end - p >= 2) {
    const std::uint8_t id = p[0];
    const std::uint8_t length = p[1];
    p += 2;
    if (length > end - p) break;  // cut short: the rest is not read
    const std::uint8_t* value = p;
    p += length;
    if (length == 0 || length > 4) continue;
    const std::uint32_t v = BigEndian(value, length);
    switch (id) {
      case kOptional:
        if (length != 3) break;
        // Both moduli or neither: the link's own stands.
        if (((v & kModulo8) != 0) != ((v & kModulo128) != 0)) out.modulo128 = (v & kModulo128) != 0;
        out.srej = (v & kSrej) != 0;
        break;
      case kInfoRx:
        if (v >= 8 && v / 8 <= kMaxInfo) out.infoBytes = static_cast<std::uint16_t>(v / 8);
        break;
      case kWindowRx:
        out.window = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, kMaxWindow128));
        break;
      case kAckTimer:
        if (v >= kMinT1Ms && v <= kMaxT1Ms) out.t1Ms = static_cast<std::uint16_t>(v);
        break;
      case kRetries:
        if (v <= 255) out.retries = static_cast<std::uint8_t>(v);
        break;
      default:
        break;  // classes of procedures and what the link does not use
    }
  }
  const std::uint8_t maxWindow = out.modulo128 ? kMaxWindow128 : kMaxWindow8;
  if (out.window == 0 || out.window > maxWindow) {
    out.window = XidDefaults(out.modulo128 ? Modulo::k128 : Modulo::k8).window;
  }
  if (!out.modulo128) out.srej = false;  // selective reject needs the wide window here
  return true;
}

std::size_t WriteXid(const XidParams& params, std::uint8_t* out) {
  std::size_t n = 4;
  n += Put(out + n, kClasses, kBalancedHalfDuplex, 2);
  std::uint32_t optional = kRej | kExtendedAddress | kTest | kFcs16 | kSynchronousTx;
  optional |= params.modulo128 ? kModulo128 : kModulo8;
  if (params.srej) optional |= kSrej;
  n += Put(out + n, kOptional, optional, 3);
  n += Put(out + n, kInfoRx, static_cast<std::uint32_t>(params.infoBytes) * 8, 2);
  n += Put(out + n, kWindowRx, params.window, 1);
  n += Put(out + n, kAckTimer, params.t1Ms, 2);
  n += Put(out + n, kRetries, params.retries, 1);
  out[0] = kFormat;
  out[1] = kGroup;
  out[2] = static_cast<std::uint8_t>((n - 4) >> 8);
  out[3] = static_cast<std::uint8_t>(n - 4);
  return n;
}

}  // namespace ax25
