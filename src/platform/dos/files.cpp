#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/paths.h"

// Where long has 32 bits, file times after 2038 and files above 2 GB need
// the 64-bit forms (CMakeLists.txt asks for them on every 32-bit target).
static_assert(sizeof(time_t) >= 8 && sizeof(off_t) >= 8,
              "build with _TIME_BITS=64 and _FILE_OFFSET_BITS=64");

namespace dos {

namespace {

// Opens a resolved name; a directory is not a file, even where the host
// lets it be opened for reading.
std::FILE* OpenFile(std::string_view path, const char* mode, bool mayCreate) {
  HostPath host;
  if (path.empty() ||
      !ToHostPath(path, host, mayCreate ? CaseMode::kLastMayBeMissing : CaseMode::kAllMustExist)) {
    return nullptr;
  }
  std::FILE* file = std::fopen(host.CStr(), mode);
  if (file == nullptr) return nullptr;
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool StatOf(std::string_view path, struct stat& st) {
  HostPath host;
  return !path.empty() && ToHostPath(path, host, CaseMode::kAllMustExist) && ::stat(host.CStr(), &st) == 0;
}

}  // namespace

// ---- Text files ----

TextFile::~TextFile() { Close(); }

bool TextFile::OpenWith(std::string_view path, const char* mode, bool mayCreate) {
  Close();
  file_ = OpenFile(path, mode, mayCreate);
  if (file_ == nullptr) return false;
  std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  ended_ = false;
  writeFailed_ = false;
  pending_ = kNone;
  return true;
}

bool TextFile::OpenRead(std::string_view path) { return OpenWith(path, "rb", false); }
bool TextFile::Create(std::string_view path) { return OpenWith(path, "wb", true); }
bool TextFile::Append(std::string_view path) { return OpenWith(path, "ab", true); }
bool TextFile::IsOpen() const { return file_ != nullptr; }

std::int64_t TextFile::Position() const {
  if (file_ == nullptr) return -1;
  const std::int64_t at = ::ftello(file_);
  // A byte read ahead after a CR has not been used yet.
  return at < 0 || pending_ == kNone ? at : at - 1;
}

int TextFile::NextByte() {
  if (pending_ != kNone) {
    int c = pending_;
    pending_ = kNone;
    return c;
  }
  if (file_ == nullptr || ended_) return kNone;
  int c = getc_unlocked(file_);  // one thread; no lock per byte
  // A read error ends the file as its end does; there is nothing more to read.
  if (c == EOF || c == kCtrlZ) {
    ended_ = true;
    return kNone;
  }
  return c;
}

bool TextFile::AtEnd() {
  if (pending_ != kNone) return false;
  int c = NextByte();
  if (c == kNone) return true;
  pending_ = c;
  return false;
}

bool TextFile::Write(std::string_view s) {
  if (file_ == nullptr) return false;
  if (std::fwrite(s.data(), 1, s.size(), file_) != s.size()) writeFailed_ = true;
  return !writeFailed_;
}

bool TextFile::WriteLineEnd() { return Write("\r\n"); }

bool TextFile::Flush() {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0) writeFailed_ = true;
  return !writeFailed_;
}

bool TextFile::Close() {
  if (file_ == nullptr) return false;
  // Any failed write counts: text that never reached the file is lost.
  bool ok = std::fclose(file_) == 0 && !writeFailed_;
  file_ = nullptr;
  writeFailed_ = false;
  ended_ = false;
  pending_ = kNone;
  return ok;
}

// ---- Files of bytes ----

ByteFile::~ByteFile() { Close(); }

bool ByteFile::OpenWith(std::string_view path, const char* mode, bool mayCreate) {
  Close();
  file_ = OpenFile(path, mode, mayCreate);
  writeFailed_ = false;
  return file_ != nullptr;
}

bool ByteFile::OpenRead(std::string_view path) { return OpenWith(path, "rb", false); }
bool ByteFile::Create(std::string_view path) { return OpenWith(path, "wb", true); }

bool ByteFile::OpenDescriptor(std::string_view path, int flags) {
  Close();
  writeFailed_ = false;
  HostPath host;
  const bool creating = (flags & O_CREAT) != 0;
  if (path.empty() ||
      !ToHostPath(path, host, creating ? CaseMode::kLastMayBeMissing : CaseMode::kAllMustExist)) {
    return false;
  }
  constexpr mode_t kNewFileMode = 0666;  // less the umask, as any new file
  const int fd = ::open(host.CStr(), flags | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return false;
  struct stat st;
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A second name would let the data reach a file outside this directory.
  const bool own = creating || (st.st_nlink == 1 && st.st_uid == ::geteuid());
  if (!plain || !own) {
    ::close(fd);
    return false;
  }
  file_ = ::fdopen(fd, (flags & O_APPEND) != 0 ? "ab" : "wb");
  if (file_ == nullptr) ::close(fd);
  return file_ != nullptr;
}

bool ByteFile::CreateNew(std::string_view path) {
  return OpenDescriptor(path, O_WRONLY | O_CREAT | O_EXCL);
}

bool ByteFile::OpenAppend(std::string_view path) {
  return OpenDescriptor(path, O_WRONLY | O_APPEND);
}
bool ByteFile::IsOpen() const { return file_ != nullptr; }

std::size_t ByteFile::Read(std::uint8_t* data, std::size_t n) {
  if (file_ == nullptr) return 0;
  return std::fread(data, 1, n, file_);
}

bool ByteFile::Write(const std::uint8_t* data, std::size_t n) {
  if (file_ == nullptr) return false;
  if (std::fwrite(data, 1, n, file_) != n) writeFailed_ = true;
  return !writeFailed_;
}

bool ByteFile::AtEnd() {
  if (file_ == nullptr) return true;
  int c = std::fgetc(file_);
  if (c == EOF) return true;
  std::ungetc(c, file_);
  return false;
}

std::int64_t ByteFile::Size() {
  if (file_ == nullptr) return -1;
  // Bytes still in the buffer belong to the file's size.
  if (std::fflush(file_) != 0) {
    writeFailed_ = true;
    return -1;
  }
  struct stat st;
  if (::fstat(::fileno(file_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool ByteFile::Seek(std::int64_t at) {
  return file_ != nullptr && at >= 0 && ::fseeko(file_, static_cast<off_t>(at), SEEK_SET) == 0;
}

bool ByteFile::TryLock() {
  return file_ != nullptr && ::flock(::fileno(file_), LOCK_EX | LOCK_NB) == 0;
}

bool ByteFile::Flush() {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0) writeFailed_ = true;
  return !writeFailed_;
}

bool ByteFile::Sync() {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) writeFailed_ = true;
  return !writeFailed_;
}

bool ByteFile::Close() {
  if (file_ == nullptr) return false;
  bool ok = std::fclose(file_) == 0 && !writeFailed_;
  file_ = nullptr;
  writeFailed_ = false;
  return ok;
}

// ---- Names ----

bool Erase(std::string_view path) {
  HostPath host;
  struct stat st;
  return !path.empty() && ToHostPath(path, host, CaseMode::kAllMustExist) &&
         ::lstat(host.CStr(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(host.CStr()) == 0;
}

bool Exists(std::string_view path) {
  struct stat st;
  return StatOf(path, st);
}

std::int64_t FileSize(std::string_view path) {
  struct stat st;
  if (!StatOf(path, st) || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool IsPlainFile(std::string_view path) {
  HostPath host;
  struct stat st;
  return !path.empty() && ToHostPath(path, host, CaseMode::kAllMustExist) &&
         ::lstat(host.CStr(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Rename(std::string_view from, std::string_view to) {
  HostPath hostFrom;
  HostPath hostTo;
  return !from.empty() && !to.empty() && ToHostPath(from, hostFrom, CaseMode::kAllMustExist) &&
         ToHostPath(to, hostTo, CaseMode::kLastMayBeMissing) &&
         ::rename(hostFrom.CStr(), hostTo.CStr()) == 0;
}

bool CopyPermissions(std::string_view to, std::string_view from) {
  struct stat st;
  HostPath hostFrom;
  return StatOf(to, st) && ToHostPath(from, hostFrom, CaseMode::kAllMustExist) &&
         ::chmod(hostFrom.CStr(), st.st_mode & 07777) == 0;
}

bool SetModifiedTime(std::string_view path, long long seconds) {
  HostPath host;
  if (path.empty() || !ToHostPath(path, host, CaseMode::kAllMustExist)) return false;
  const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(seconds), 0}};
  return ::utimensat(AT_FDCWD, host.CStr(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

long long ModifiedTime(std::string_view path) {
  struct stat st;
  if (!StatOf(path, st)) return -1;
  return static_cast<long long>(st.st_mtime);
}

bool CanCreate(std::string_view path) {
  HostPath host;
  if (path.empty() || !ToHostPath(path, host, CaseMode::kLastMayBeMissing)) return false;
  struct stat st;
  if (::lstat(host.CStr(), &st) == 0 && (!S_ISREG(st.st_mode) || ::access(host.CStr(), W_OK) != 0)) {
    return false;
  }
  const std::string_view directory = SplitPath(host.View()).Directory;
  HostPath dir;
  if (!dir.Assign(directory.empty() ? std::string_view(".") : directory)) return false;
  return ::stat(dir.CStr(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.CStr(), W_OK | X_OK) == 0;
}

vexal::Text255 CreateProblem(std::string_view path) {
  const int saved = errno;
  vexal::Text255 why;
  if (path.empty()) {
    why.Assign("no file name");
    return why;
  }
  // The directory as the user would look for it: relative names are taken
  // from the current directory, which the message names.
  std::string_view directory = SplitPath(path).Directory;
  if (directory.size() > 1 && IsSeparator(directory.back())) directory.remove_suffix(1);
  HostPath shown;
  if (directory.empty() || !IsSeparator(directory.front())) {
    char cwd[kHostPathMax];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
      shown.Assign(cwd);
      if (!directory.empty()) shown.Append(kSeparator);
    }
  }
  shown.Append(directory);
  HostPath dir;
  struct stat st;
  if (!ToHostPath(directory.empty() ? std::string_view(".") : directory, dir, CaseMode::kAllMustExist) ||
      ::stat(dir.CStr(), &st) != 0) {
    why.Assign("directory ");
    why.Append(shown.View());
    why.Append(" does not exist");
  } else if (!S_ISDIR(st.st_mode)) {
    why.Append(shown.View());
    why.Append(" is not a directory");
  } else if (::access(dir.CStr(), W_OK | X_OK) != 0) {
    why.Assign("directory ");
    why.Append(shown.View());
    why.Append(" takes no new files (permission denied)");
  } else if (HostPath file; ToHostPath(path, file, CaseMode::kAllMustExist) &&
                            ::stat(file.CStr(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why.Append(path);
    why.Append(" is a directory");
  } else if (ToHostPath(path, file, CaseMode::kAllMustExist) && ::access(file.CStr(), W_OK) != 0) {
    why.Append(path);
    why.Append(" cannot be written (permission denied)");
  } else {
    why.Assign(saved != 0 ? std::strerror(saved) : "the system refused it");
  }
  return why;
}

}  // namespace dos
