// The host descriptors of tncsim's serial side: a pty it makes and a
// loopback TCP listener. Reads, writes and the clock are int14's fd_io.
#pragma once

#include <cstdint>
#include <string>

namespace tncsim {

// A pty in raw mode. Returns the master (non-blocking) and the slave's
// path; slaveFd stays open so that a client closing its side does not end
// the master. -1 on failure.
int OpenPty(std::string& slavePath, int& slaveFd);

// A listening TCP socket on 127.0.0.1 (only this machine may connect: the
// simulator has no notion of users). port 0 picks a free one; the port in
// use is left in port. -1 on failure.
int ListenLoopback(std::uint16_t& port);

}  // namespace tncsim
