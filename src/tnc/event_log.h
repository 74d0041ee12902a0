// EventLog: what the TNC (and the simulator around it) saw, one line per event ("break",
// "kiss-exit", "cmd MYCALL N0CALL"), for tests and for a curious user.
// Lines go to a file when one is open, and to an optional list a test reads.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tnc {

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Appends to path, one flushed line per event. False when it cannot be opened.
  bool OpenFile(const char* path);
  // Keeps every line in memory as well (tests).
  void KeepLines(bool keep) { keep_ = keep; }
  const std::vector<std::string>& Lines() const { return lines_; }
  void ClearLines() { lines_.clear(); }

  void Write(std::string_view line);
  // "what detail", with bytes outside the printable range shown as <hh>.
  void Write(std::string_view what, std::string_view detail);

 private:
  std::FILE* file_ = nullptr;
  bool keep_ = false;
  std::vector<std::string> lines_;
};

}  // namespace tnc
