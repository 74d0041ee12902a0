// keldra's messages on the console: the texts are held in UTF-8 and written
// in the console's character set (CP932 bytes on a CP932 console, UTF-8 on
// a UTF-8 one), converted with iconv.
#pragma once

#include <iconv.h>

#include <string_view>

namespace driver {

class MessageWriter {
 public:
  // codeset: the console's, as nl_langinfo(CODESET) names it.
  MessageWriter(int fd, const char* codeset);
  ~MessageWriter();
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  void WriteLine(std::string_view utf8);

 private:
  int fd_;
  iconv_t convert_ = reinterpret_cast<iconv_t>(-1);  // none: written as UTF-8
};

}  // namespace driver
