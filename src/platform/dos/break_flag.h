// The DOS Ctrl-Break checking flag. On the host it is a setting of the
// process that programs save at start and put back at the end, as on DOS.
#pragma once

namespace dos {

class BreakFlag {
 public:
  bool Get() const { return on_; }
  void Set(bool on) { on_ = on; }

 private:
  bool on_ = true;
};

}  // namespace dos
