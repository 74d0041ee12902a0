// YAPP packets as they go on the line, for the tests that script a peer or
// check what this side sent.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <time.h>

namespace yapp_test {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

inline const std::string kSI = Bytes({5, 1});
inline const std::string kRR = Bytes({6, 1});
inline const std::string kRF = Bytes({6, 2});
inline const std::string kAF = Bytes({6, 3});
inline const std::string kAT = Bytes({6, 4});
inline const std::string kCA = Bytes({6, 5});
inline const std::string kEF = Bytes({3, 1});
inline const std::string kET = Bytes({4, 1});
inline const std::string kCN = Bytes({0x18, 0});

// A packet of a type with a length byte and a body.
inline std::string WithBody(int type, const std::string& body) {
  return Bytes({type, static_cast<int>(body.size())}) + body;
}

inline std::string Header(const std::string& name, std::size_t size) {
  return WithBody(1, name + '\0' + std::to_string(size) + '\0');
}

inline std::string Text(const std::string& text) { return WithBody(0x10, text); }

// The data packets of a file: full blocks with length byte 0, then the rest.
inline std::string DataPackets(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 256) {
    const std::string block = data.substr(at, 256);
    out += Bytes({2, static_cast<int>(block.size() % 256)}) + block;
  }
  return out;
}

// The same with a checksum byte after each packet's data.
inline std::string DataPacketsWithSums(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 256) {
    const std::string block = data.substr(at, 256);
    unsigned sum = 0;
    for (char c : block) sum += static_cast<unsigned char>(c);
    out += Bytes({2, static_cast<int>(block.size() % 256)}) + block + Bytes({static_cast<int>(sum % 256)});
  }
  return out;
}

inline const std::string kRT = Bytes({6, 6});

// RE: go on from byte from, with checksums when sums.
inline std::string Resume(std::size_t from, bool sums = true) {
  std::string body = std::string("R", 1) + '\0' + std::to_string(from) + '\0';
  if (sums) body += std::string("C", 1) + '\0';
  return WithBody(0x15, body);
}

// 15 March 2024, 13:45:30 local time, which DOS packs as 586F6DAF.
inline constexpr std::string_view kMarchHex = "586F6DAF";
inline long long MarchAfternoon() {
  struct tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  return static_cast<long long>(::mktime(&local));
}

// A header with the date and time field after the size.
inline std::string TimedHeader(const std::string& name, std::size_t size,
                               std::string_view hex = kMarchHex) {
  return WithBody(1, name + '\0' + std::to_string(size) + '\0' + std::string(hex) + '\0');
}

}  // namespace yapp_test
