// The fields of the YAPP-C extension: the checksum of a data packet, the
// resume answer RE with its offset, and the date and time a header carries
// after the size. Pure functions; the link and the state machine use them.
//
//   RT   06 06                          receiver: send with checksums
//   RE   15 L "R" 00 N 00 ["C" 00]      receiver: send from byte N on
//   HD   01 L name 00 size 00 [hhhhhhhh 00]   DOS date and time in hex
//   DT   02 L data [sum]                sum of the data bytes modulo 256
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace yapp {

inline constexpr std::string_view kPacketRT = "\x06\x06";
inline constexpr std::uint8_t kSecondRT = 0x06;
// RE is an NR whose reason starts with this.
inline constexpr std::string_view kResumeMark{"R\0", 2};
inline constexpr std::string_view kResumeChecksums{"C\0", 2};
inline constexpr std::size_t kDateTimeDigits = 8;

std::uint8_t Checksum(const std::uint8_t* data, std::size_t n);

// The body of an RE that asks for the data from byte from on, with sums.
vexal::Text255 ResumeBody(long from, bool checksums);

struct ResumeRequest {
  bool valid = false;   // false: no offset, or one that is not a plain number
  long from = 0;
  bool checksums = false;
};
// An NR body read as RE (the caller has seen kResumeMark at its start).
ResumeRequest ParseResume(std::string_view body);
inline bool IsResume(std::string_view nrBody) { return nrBody.starts_with(kResumeMark); }

struct HeaderFields {
  std::string_view name;
  long size = -1;           // -1 when missing or not a plain number
  bool hasDateTime = false;
  long long modified = -1;  // seconds since 1970; -1 when absent or wrong
};
HeaderFields ParseHeader(std::string_view body);

// Seconds since 1970 to the DOS packed date (high 16 bits) and time (low
// 16), in local time as DOS keeps it; 0 for a time outside 1980 to 2107.
std::uint32_t DosDateTime(long long seconds);
// Back again; -1 for a value that names no real date and time.
long long FromDosDateTime(std::uint32_t packed);
vexal::Text<kDateTimeDigits> DateTimeHex(std::uint32_t packed);

}  // namespace yapp
