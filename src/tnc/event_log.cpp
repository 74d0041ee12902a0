#include "tnc/event_log.h"

namespace tnc {

EventLog::~EventLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool EventLog::OpenFile(const char* path) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path, "a");
  return file_ != nullptr;
}

void EventLog::Write(std::string_view line) {
  if (file_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  if (keep_) lines_.emplace_back(line);
}

void EventLog::Write(std::string_view what, std::string_view detail) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line(what);
  if (!detail.empty()) {
    line += ' ';
    for (char c : detail) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && b < 0x7F) {
        line += c;
      } else {
        line += '<';
        line += kHex[b >> 4];
        line += kHex[b & 15];
        line += '>';
      }
    }
  }
  Write(line);
}

}  // namespace tnc
