#include "platform/dos/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos/drives.h"

namespace dos {

bool HostPath::Append(std::string_view s) {
  if (s.size() >= kHostPathMax - length_) return false;
  std::memcpy(bytes_ + length_, s.data(), s.size());
  length_ += s.size();
  bytes_[length_] = '\0';
  return true;
}

void HostPath::Truncate(std::size_t n) {
  // The second bound always holds; it spares GCC's armhf -O3 a stray
  // -Wstringop-overflow about the buffer's end.
  if (n < length_ && n < kHostPathMax) {
    length_ = n;
    bytes_[length_] = '\0';
  }
}

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrivePrefix(std::string_view s) {
  return s.size() >= 2 && IsDriveLetter(s[0]) && s[1] == ':';
}

bool Exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

// Appends one component to a path being built, with a separator between.
bool AppendComponent(HostPath& path, std::string_view component) {
  if (!path.Empty() && path.View().back() != '/' && !path.Append('/')) return false;
  return path.Append(component);
}

// A name in dir that equals component without regard to case.
bool FindNoCase(const HostPath& dir, std::string_view component, HostPath& out) {
  DIR* d = ::opendir(dir.Empty() ? "." : dir.CStr());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (EqualNoCase(e->d_name, component)) {
      found = AppendComponent(out, e->d_name);
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

SplitParts SplitPath(std::string_view path) {
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  if (nameStart == 0 && HasDrivePrefix(path)) nameStart = 2;
  SplitParts parts;
  parts.Directory = path.substr(0, nameStart);
  parts.Name = path.substr(nameStart);
  if (parts.Name != "." && parts.Name != "..") {
    std::size_t dot = parts.Name.rfind('.');
    if (dot != std::string_view::npos) parts.Extension = parts.Name.substr(dot);
  }
  return parts;
}

PathText JoinPath(std::string_view directory, std::string_view name) {
  PathText joined(directory);
  bool bareDrive = directory.size() == 2 && HasDrivePrefix(directory);
  if (!directory.empty() && !IsSeparator(directory.back()) && !bareDrive) joined.Append(kSeparator);
  joined.Append(name);
  return joined;
}

bool DrivePath(char letter, std::string_view relative, PathText& out) {
  if (relative.size() + 2 > PathText::kCapacity) return false;
  out.Clear();
  out.Append(letter);
  out.Append(':');
  out.Append(relative);
  return true;
}

bool FullPath(const Drives& drives, std::string_view name, PathText& out) {
  char letter = 0;
  HostPath relative;
  return drives.Locate(name, letter, relative) && DrivePath(letter, relative.View(), out);
}

PathText FullPath(const Drives& drives, std::string_view name) {
  PathText out;
  if (!FullPath(drives, name, out)) out.Clear();
  return out;
}

bool ResolveCase(std::string_view hostPath, HostPath& out, CaseMode mode) {
  if (!out.Assign(hostPath)) return false;
  if (out.Empty()) return false;
  if (Exists(out.CStr())) return true;

  out.Clear();
  if (hostPath.front() == '/') out.Append('/');
  std::size_t at = 0;
  while (at < hostPath.size()) {
    std::size_t end = hostPath.find('/', at);
    if (end == std::string_view::npos) end = hostPath.size();
    std::string_view component = hostPath.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    bool last = hostPath.find_first_not_of('/', end) == std::string_view::npos;

    std::size_t parentLength = out.Length();
    if (!AppendComponent(out, component)) return false;
    if (component == "." || component == ".." || Exists(out.CStr())) continue;

    HostPath parent;
    parent.Assign(out.View().substr(0, parentLength));
    out.Truncate(parentLength);
    if (FindNoCase(parent, component, out)) continue;
    if (last && mode == CaseMode::kLastMayBeMissing) return AppendComponent(out, component);
    return false;
  }
  return true;
}

bool ToHostPath(std::string_view name, HostPath& out, CaseMode mode) {
  HostPath plain;
  for (char c : name) {
    if (!plain.Append(c == '\\' ? '/' : c)) return false;
  }
  std::string_view view = plain.View();
  if (!HasDrivePrefix(view)) return ResolveCase(view, out, mode);

  HostPath root;
  if (!DriveRootFromEnvironment(view[0], root)) return false;
  std::string_view rest = view.substr(2);
  HostPath full;
  if (rest.empty() || rest.front() != '/') {
    // Drive-relative: the current directory when it lies on that drive.
    char cwd[kHostPathMax];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
      std::string_view here(cwd);
      std::string_view r = root.View();
      bool onDrive = r == "/" || here == r ||
                     (here.size() > r.size() && here.substr(0, r.size()) == r && here[r.size()] == '/');
      if (onDrive) {
        if (rest.empty()) rest = ".";
        return ResolveCase(rest, out, mode);
      }
    }
    if (!full.Assign(root.View()) || !AppendComponent(full, rest)) return false;
  } else {
    if (root.View() != "/" && !full.Assign(root.View())) return false;
    if (!full.Append(rest)) return false;
  }
  return ResolveCase(full.View(), out, mode);
}

}  // namespace dos
