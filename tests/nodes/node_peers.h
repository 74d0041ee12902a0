// The far side of a node's ports for the tests and the figures: the
// processes of tools/node-peers in a directory of their own, stopped at the
// end, and the ports they listen on.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "e2e/screen_harness.h"

namespace e2e {

inline std::string Shell(const std::string& command, int& code) {
  std::string output;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    code = -1;
    return "popen failed";
  }
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
  const int status = pclose(p);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The far side's processes in a directory of their own, stopped at the end.
class NodePeers {
 public:
  // kind: "axudp", "kiss" or "telnet"; extra: the arguments after the
  // station's directory (with a blank after them).
  bool Start(const std::string& kind, const std::string& stationDir, const std::string& extra) {
    dir_ = peersDir_.Path() + "/peers";
    int code = 0;
    why_ = Shell(std::string(VEXAL_SOURCE_DIR) + "/tools/node-peers " + kind + " " + dir_ + " " +
                     TNCSIM_BIN + " " + stationDir + " " + extra + std::to_string(getpid()),
                 code);
    if (code != 0) return false;
    std::ifstream in(dir_ + "/ports");
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find('=');
      ports_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
  }
  ~NodePeers() {
    int code = 0;
    if (!dir_.empty()) Shell(std::string(VEXAL_SOURCE_DIR) + "/tools/node-peers stop " + dir_, code);
  }
  std::string Port(const std::string& name) const { return ports_.at(name); }
  const std::string& Why() const { return why_; }
  std::string Log(const std::string& name) const { return FileText(dir_ + "/" + name); }

 private:
  TempDir peersDir_;
  std::string dir_;
  std::string why_;
  std::map<std::string, std::string> ports_;
};

}  // namespace e2e
