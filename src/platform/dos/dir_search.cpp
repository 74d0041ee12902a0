#include "platform/dos/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/drives.h"

namespace dos {

namespace {

bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // "NAME.*" also names NAME itself, which has no extension.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos && GlobMatch(pattern.substr(0, pattern.size() - 2), name);
}

DirSearch::~DirSearch() { Close(); }

void DirSearch::Close() {
  if (dir_ != nullptr) ::closedir(dir_);
  dir_ = nullptr;
}

bool DirSearch::First(std::string_view pattern, std::uint8_t attributeMask, DirEntry& entry) {
  Close();
  SplitParts parts = SplitPath(pattern);
  if (parts.Name.empty() || parts.Name.size() > decltype(pattern_)::kCapacity) return false;
  pattern_.Assign(parts.Name);
  mask_ = attributeMask;

  std::string_view directory = parts.Directory.empty() ? std::string_view(".") : parts.Directory;
  char letter = 0;
  HostPath relative;
  HostPath host;
  if (!drives_.Locate(directory, letter, relative) ||
      !drives_.HostPathOf(directory, host, CaseMode::kAllMustExist)) {
    return false;
  }
  atRoot_ = relative.View() == "/";
  dir_ = ::opendir(host.CStr());
  if (dir_ == nullptr) return false;
  return Next(entry);
}

bool DirSearch::Next(DirEntry& entry) {
  if (dir_ == nullptr) return false;
  while (const dirent* e = ::readdir(dir_)) {
    std::string_view name(e->d_name);
    if (atRoot_ && IsDotEntry(name)) continue;
    if (!WildcardMatch(pattern_.View(), name)) continue;

    struct stat st;
    std::uint8_t attr = 0;
    std::uint64_t size = 0;
    int fd = ::dirfd(dir_);
    bool known = ::fstatat(fd, e->d_name, &st, 0) == 0;
    if (known && S_ISDIR(st.st_mode)) {
      attr = kAttrDirectory;
    } else if (known && S_ISREG(st.st_mode)) {
      attr = kAttrArchive;
      if (::faccessat(fd, e->d_name, W_OK, AT_EACCESS) != 0) attr |= kAttrReadOnly;
      size = static_cast<std::uint64_t>(st.st_size);
    } else {
      // Devices, pipes, sockets and dangling links are nothing a DOS program
      // can open as a file.
      attr = kAttrSystem;
    }
    if (name.front() == '.' && !IsDotEntry(name)) attr |= kAttrHidden;

    constexpr std::uint8_t kSelective = kAttrHidden | kAttrSystem | kAttrDirectory;
    if ((attr & kSelective & ~mask_) != 0) continue;

    entry.Name.Assign(name);
    entry.Attr = attr;
    entry.Size = size;
    return true;
  }
  Close();
  return false;
}

}  // namespace dos
