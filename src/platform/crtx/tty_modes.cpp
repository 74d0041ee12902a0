#include "platform/crtx/tty_modes.h"

namespace crtx {

SavedTtyModes::SavedTtyModes(int fd) : fd_(fd) {
  saved_ = ::isatty(fd_) == 1 && ::tcgetattr(fd_, &modes_) == 0;
}

void SavedTtyModes::Restore() const {
  // At once, not after the output drains: no one may be reading it.
  if (saved_) ::tcsetattr(fd_, TCSANOW, &modes_);
}

}  // namespace crtx
