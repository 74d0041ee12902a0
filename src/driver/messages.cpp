#include "driver/messages.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace driver {

namespace {

constexpr char kUtf8[] = "UTF-8";
constexpr char kAscii[] = "ANSI_X3.4-1968";  // the C locale: the console's bytes are unknown
constexpr char kLineEnd[] = "\n";  // the tty adds the CR
constexpr std::size_t kLineMax = 512;
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

MessageWriter::MessageWriter(int fd, const char* codeset) : fd_(fd) {
  if (codeset != nullptr && std::strcmp(codeset, kUtf8) != 0 && std::strcmp(codeset, kAscii) != 0) {
    convert_ = ::iconv_open(codeset, kUtf8);
  }
}

MessageWriter::~MessageWriter() {
  if (convert_ != kNoConversion) ::iconv_close(convert_);
}

void MessageWriter::WriteLine(std::string_view utf8) {
  std::array<char, kLineMax> out{};
  const char* text = utf8.data();
  std::size_t length = utf8.size();
  if (convert_ != kNoConversion) {
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    ::iconv(convert_, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(convert_, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) {
      text = out.data();
      length = out.size() - outLeft;
    }
  }
  WriteAll(fd_, text, length);
  WriteAll(fd_, kLineEnd, sizeof kLineEnd - 1);
}

}  // namespace driver
