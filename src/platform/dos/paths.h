// Paths as DOS programs write them, carried on the host.
//
// The host separator is '/', but a typed backslash is a separator too. A
// name may start with a drive letter and a colon ("H:notes.txt",
// "C:/etc"); drives.h maps the letters to host directories. A name that
// starts with a separator and has no drive letter is a host path.
//
// DOS names have no case: an existing file or directory whose exact name is
// missing is found again by matching each component without regard to case.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/text.h"

namespace dos {

class Drives;

inline constexpr char kSeparator = '/';
// Matches every name, with or without a dot (see WildcardMatch).
inline constexpr std::string_view kAllFiles = "*.*";

// A DOS-style path of at most 255 characters ("H:/radio/log.txt").
using PathText = vexal::Text<255>;

inline constexpr bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ASCII case folding only: DOS names compare without regard to case, and
// bytes above 127 are left as they are.
inline constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A host path in a fixed buffer, always terminated for the system calls.
inline constexpr std::size_t kHostPathMax = 4096;
class HostPath {
 public:
  HostPath() { bytes_[0] = '\0'; }
  void Clear() { length_ = 0; bytes_[0] = '\0'; }
  bool Assign(std::string_view s) { Clear(); return Append(s); }
  // False, leaving the path as it was, when it would not fit.
  bool Append(std::string_view s);
  bool Append(char c) { return Append(std::string_view(&c, 1)); }
  void Truncate(std::size_t n);
  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const char* CStr() const { return bytes_; }
  std::string_view View() const { return {bytes_, length_}; }

 private:
  char bytes_[kHostPathMax];
  std::size_t length_ = 0;
};

// "dir/sub/name.ext": Directory "dir/sub/" (with its trailing separator, or
// the drive "H:" alone), Name "name.ext", Extension ".ext" (a view into
// Name; empty when the name has no dot, and for "." and "..").
struct SplitParts {
  std::string_view Directory;
  std::string_view Name;
  std::string_view Extension;
};
SplitParts SplitPath(std::string_view path);

// directory + name with one separator between them; none is added after a
// separator or a bare drive ("H:"). Cut at 255 characters like any Text.
PathText JoinPath(std::string_view directory, std::string_view name);

// "X:" followed by a path below the drive's root; false, leaving out as it
// was, when the result would be longer than 255 characters.
bool DrivePath(char letter, std::string_view relative, PathText& out);

// Expansion of a name against the current drive and directory, as DOS does:
// "H:/radio/log.txt" for "log.txt" in H:/radio. "." and ".." are taken out
// (".." stops at the drive's root), doubled separators collapse, case and
// wildcards are kept. False for a drive that is not in the table, a host
// path outside every drive, or a result longer than 255 characters.
bool FullPath(const Drives& drives, std::string_view name, PathText& out);
PathText FullPath(const Drives& drives, std::string_view name);  // empty on failure

enum class CaseMode {
  kAllMustExist,     // opening: every component must be found
  kLastMayBeMissing  // creating: a missing last component keeps its name
};

// The host path with each component that does not exist exactly replaced by
// a name of the same directory that matches it without regard to case
// (the first in directory order). False when a component cannot be found.
bool ResolveCase(std::string_view hostPath, HostPath& out, CaseMode mode);

// A name as the file operations take it: a host path or one with a drive
// letter, backslashes allowed, case resolved. "X:name" without a separator
// is taken in the current directory when that lies on drive X, otherwise
// at X's root. The drive letters come from the environment (drives.h).
bool ToHostPath(std::string_view name, HostPath& out, CaseMode mode);

}  // namespace dos
