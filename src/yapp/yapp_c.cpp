#include "yapp/yapp_c.h"

#include <time.h>

namespace yapp {

namespace {

constexpr int kDosEpochYear = 1980;
constexpr int kDosLastYear = kDosEpochYear + 127;
constexpr int kTmYearBase = 1900;
// Larger offsets and sizes than any file this side handles are wrong ones.
constexpr long kLargestNumber = 0x7FFFFFFF;

// A plain decimal number, digits only; -1 for anything else.
long PlainNumber(std::string_view digits) {
  if (digits.empty()) return -1;
  // Wider than the largest so that a digit more cannot overflow first where
  // long has 32 bits.
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > kLargestNumber) return -1;
  }
  return static_cast<long>(n);
}

// The field that starts at at and ends at the next 00; at moves past it.
// False when there is no 00 to end it.
bool NextField(std::string_view body, std::size_t& at, std::string_view& field) {
  if (at > body.size()) return false;
  const std::size_t end = body.find('\0', at);
  if (end == std::string_view::npos) return false;
  field = body.substr(at, end - at);
  at = end + 1;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint8_t Checksum(const std::uint8_t* data, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += data[i];
  return static_cast<std::uint8_t>(sum);
}

vexal::Text255 ResumeBody(long from, bool checksums) {
  vexal::Text255 body(kResumeMark);
  body.Append(vexal::Text<24>::FromNumber(from));
  body.Append(std::uint8_t{0});
  if (checksums) body.Append(kResumeChecksums);
  return body;
}

ResumeRequest ParseResume(std::string_view body) {
  ResumeRequest request;
  if (!IsResume(body)) return request;
  std::size_t at = kResumeMark.size();
  std::string_view field;
  if (!NextField(body, at, field)) return request;
  request.from = PlainNumber(field);
  if (request.from < 0) return request;
  request.valid = true;
  request.checksums = body.substr(at).starts_with(kResumeChecksums);
  return request;
}

HeaderFields ParseHeader(std::string_view body) {
  HeaderFields fields;
  std::size_t at = 0;
  std::string_view field;
  if (!NextField(body, at, field)) {
    fields.name = body;
    return fields;
  }
  fields.name = field;
  if (!NextField(body, at, field)) return fields;
  fields.size = PlainNumber(field);
  if (at >= body.size()) return fields;
  // Whatever follows the size is the date and time, ended by 00 or not.
  fields.hasDateTime = true;
  if (!NextField(body, at, field)) field = body.substr(at);
  if (field.size() != kDateTimeDigits) return fields;
  std::uint32_t packed = 0;
  for (char c : field) {
    const int digit = HexDigit(c);
    if (digit < 0) return fields;
    packed = packed << 4 | static_cast<std::uint32_t>(digit);
  }
  fields.modified = FromDosDateTime(packed);
  return fields;
}

std::uint32_t DosDateTime(long long seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  const int year = local.tm_year + kTmYearBase;
  if (year < kDosEpochYear || year > kDosLastYear) return 0;
  const auto date = static_cast<std::uint32_t>((year - kDosEpochYear) << 9 |
                                               (local.tm_mon + 1) << 5 | local.tm_mday);
  const auto time = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                               local.tm_sec / 2);
  return date << 16 | time;
}

long long FromDosDateTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFF;
  struct tm local{};
  local.tm_year = static_cast<int>(date >> 9) + kDosEpochYear - kTmYearBase;
  local.tm_mon = static_cast<int>(date >> 5 & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>(time >> 5 & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59) {
    return -1;
  }
  const struct tm asked = local;
  const time_t t = ::mktime(&local);
  // A day past its month's end (31 February) comes back as another day.
  if (t == static_cast<time_t>(-1) || local.tm_mday != asked.tm_mday || local.tm_mon != asked.tm_mon) {
    return -1;
  }
  return static_cast<long long>(t);
}

vexal::Text<kDateTimeDigits> DateTimeHex(std::uint32_t packed) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  vexal::Text<kDateTimeDigits> hex;
  for (int shift = 28; shift >= 0; shift -= 4) hex.Append(kDigits[packed >> shift & 0x0F]);
  return hex;
}

}  // namespace yapp
