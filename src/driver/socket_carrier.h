// The socket that carries the machine's INT 14h service (and its
// function-key reads) to the programs keldra starts.
//
// The socket lives in a private directory (mode 0700, made by mkdtemp); a
// peer that does not run as this user is closed at once. Requests follow
// platform/int14/unix_protocol.h. A peer that sends nonsense, stops reading
// its answers or goes away mid-request only loses its own connection.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/usart_driver.h"
#include "platform/int14/unix_protocol.h"
#include "platform/pc98/machine.h"

namespace driver {

inline constexpr int kMaxConnections = 8;
inline constexpr std::size_t kSocketPathMax = 108;  // sockaddr_un's sun_path

class SocketCarrier {
 public:
  SocketCarrier(pc98::Machine& machine, UsartDriver& usart);
  ~SocketCarrier();
  SocketCarrier(const SocketCarrier&) = delete;
  SocketCarrier& operator=(const SocketCarrier&) = delete;

  // Makes the directory and the listening socket under baseDir (null: TMPDIR
  // or /tmp). False when either cannot be made.
  bool Open(const char* baseDir = nullptr);
  // Closes every connection and removes the socket and its directory.
  void Close();
  // The same removal, async-signal-safe, for a dying process.
  void RemoveFilesNow() const;
  const char* Path() const { return socketPath_.data(); }

  // Appends the descriptors to watch; Serve then takes the same entries back.
  void AddPollFds(std::vector<pollfd>& fds) const;
  // True when a request was read.
  bool Serve(const pollfd* fds, std::size_t count);
  // Answers the open waits once received data waits, or once a line was
  // lost or came back (so that the program looks at its state).
  void AnswerWaits();
  // The line-table entry of each port, for the state answers.
  void SetLineNames(const std::array<std::string, pc98::kSerialPorts>& names) { lineNames_ = names; }
  int Connections() const;

 private:
  struct Connection {
    int fd = -1;
    std::array<std::uint8_t, int14::kRequestSize> partial{};
    std::size_t partialLength = 0;
    bool waitOpen = false;
    // A line was lost or came back since this peer last asked for a state.
    bool lineNews = false;
  };

  void Accept();
  bool Read(Connection& c);
  bool Handle(Connection& c, const std::uint8_t* request);
  bool Answer(Connection& c, const std::uint8_t* data, std::size_t size);
  // Answers c's wait: data waits, or else a line's news.
  bool AnswerWait(Connection& c, bool dataWaiting);
  std::array<std::uint8_t, int14::kStateAnswerSize> StateAnswer(std::uint8_t port) const;
  // True when a line's state answer changed since the last call.
  bool LinesChanged();
  void Drop(Connection& c);

  pc98::Machine& machine_;
  UsartDriver& usart_;
  int listenFd_ = -1;
  std::array<char, kSocketPathMax> dirPath_{};
  std::array<char, kSocketPathMax> socketPath_{};
  std::array<Connection, kMaxConnections> connections_{};
  std::array<std::string, pc98::kSerialPorts> lineNames_{};
  // What the state answers said at the last look: up, and the losses.
  struct LineSeen {
    bool up = true;
    std::uint32_t losses = 0;
  };
  std::array<LineSeen, pc98::kSerialPorts> linesSeen_{};
};

}  // namespace driver
