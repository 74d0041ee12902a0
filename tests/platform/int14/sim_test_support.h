// Helpers for the tests that run the simulator program behind a line.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/int14/endpoint.h"

namespace int14::simtest {

// Reads from the line until text has come (true) or timeoutMs passed.
inline bool ReadUntil(Endpoint& line, const std::string& text, std::string& got,
                      int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{line.Fd(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
    std::uint8_t buffer[4096];
    const long n = line.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return true;
}

inline bool Send(Endpoint& line, const std::string& text) {
  return line.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits until the file holds the line (the simulator writes its log as it goes).
inline bool LogHas(const std::string& path, const std::string& line, int timeoutMs = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    if (("\n" + FileText(path)).find("\n" + line + "\n") != std::string::npos) return true;
    usleep(10000);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

struct TempDir {
  std::string path;
  TempDir() {
    char templ[] = "/tmp/vexal_sim_XXXXXX";
    if (mkdtemp(templ) != nullptr) path = templ;
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace int14::simtest
