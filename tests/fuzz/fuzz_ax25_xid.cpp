// The XID reader on any bytes, as a peer may send them: no crash, and what
// it reads stays within what the link can take (a window within the
// modulus, an I field of at most N1 bytes); writing what was read and
// reading it again gives the same.
#include <cstddef>
#include <cstdint>

#include "ax25/xid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (ax25::Modulo m : {ax25::Modulo::k8, ax25::Modulo::k128}) {
    ax25::XidParams p;
    ax25::ReadXid(data, size, m, p);
    const unsigned maxWindow = p.modulo128 ? 127 : 7;
    if (p.window == 0 || p.window > maxWindow) __builtin_trap();
    if (p.infoBytes == 0 || p.infoBytes > ax25::kMaxInfo) __builtin_trap();
    if (p.srej && !p.modulo128) __builtin_trap();
    std::uint8_t field[ax25::kXidBytes];
    const std::size_t n = ax25::WriteXid(p, field);
    ax25::XidParams again;
    if (n > ax25::kXidBytes || !ax25::ReadXid(field, n, m, again)) __builtin_trap();
    if (again.window != p.window || again.srej != p.srej || again.infoBytes != p.infoBytes ||
        again.modulo128 != p.modulo128) {
      __builtin_trap();
    }
  }
  return 0;
}
