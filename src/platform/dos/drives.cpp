#include "platform/dos/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace dos {

namespace {

constexpr char kDrivesVariable[] = "VEXAL_DRIVES";
constexpr char kHostRootDrive = 'C';
constexpr char kHomeDrive = 'H';

int IndexOf(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
}

char LetterOf(int index) { return static_cast<char>('A' + index); }

// The canonical form of an existing directory.
bool CanonicalDirectory(std::string_view path, HostPath& out) {
  HostPath given;
  if (path.empty() || path.front() != '/' || !given.Assign(path)) return false;
  char resolved[PATH_MAX];
  if (::realpath(given.CStr(), resolved) == nullptr) return false;
  struct stat st;
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return out.Assign(resolved);
}

// The part of path below root ("/" for root itself); false when path does
// not lie under root.
bool Below(std::string_view root, std::string_view path, std::string_view& relative) {
  if (root == "/") {
    relative = path;
    return true;
  }
  if (path == root) {
    relative = "/";
    return true;
  }
  if (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/') {
    relative = path.substr(root.size());
    return true;
  }
  return false;
}

// Lexical expansion of rest against base (both '/'-separated, base rooted):
// "." dropped, ".." back one component but never above the root.
bool Normalize(std::string_view base, std::string_view rest, HostPath& out) {
  out.Assign("/");
  for (std::string_view part : {base, rest}) {
    std::size_t at = 0;
    while (at <= part.size()) {
      std::size_t end = part.find('/', at);
      if (end == std::string_view::npos) end = part.size();
      std::string_view component = part.substr(at, end - at);
      at = end + 1;
      if (component.empty() || component == ".") continue;
      if (component == "..") {
        std::size_t slash = out.View().rfind('/');
        out.Truncate(slash == 0 ? 1 : slash);
        continue;
      }
      if (out.View().back() != '/' && !out.Append('/')) return false;
      if (!out.Append(component)) return false;
    }
  }
  return true;
}

}  // namespace

bool DriveRootFromEnvironment(char letter, HostPath& root) {
  int index = IndexOf(letter);
  if (index < 0) return false;
  char wanted = LetterOf(index);
  if (wanted == kHostRootDrive) return root.Assign("/");

  if (const char* list = std::getenv(kDrivesVariable)) {
    std::string_view rest(list);
    while (!rest.empty()) {
      std::size_t start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      std::size_t end = rest.find_first_of(" \t");
      std::string_view item = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
      if (item.size() > 2 && item[1] == ':' && IndexOf(item[0]) == index) {
        return CanonicalDirectory(item.substr(2), root);
      }
    }
  }
  if (wanted == kHomeDrive) {
    const char* home = std::getenv("HOME");
    return home != nullptr && CanonicalDirectory(home, root);
  }
  return false;
}

bool DriveTable::Set(char letter, std::string_view hostRoot) {
  int index = IndexOf(letter);
  HostPath root;
  if (index < 0 || !CanonicalDirectory(hostRoot, root)) return false;
  roots[index] = root.View();
  return true;
}

std::string_view DriveTable::RootOf(char letter) const {
  int index = IndexOf(letter);
  return index < 0 ? std::string_view() : std::string_view(roots[index]);
}

DriveTable DriveTable::FromEnvironment() {
  DriveTable table;
  for (int i = 0; i < kDriveCount; ++i) {
    HostPath root;
    if (DriveRootFromEnvironment(LetterOf(i), root)) table.roots[i] = root.View();
  }
  return table;
}

Drives::Drives() : Drives(DriveTable::FromEnvironment()) {}

Drives::Drives(const DriveTable& table) : table_(table) {
  char cwd[PATH_MAX];
  std::string_view here;
  if (::getcwd(cwd, sizeof cwd) != nullptr) here = cwd;

  int first = -1;
  std::size_t longest = 0;
  bool placed = false;
  for (int i = 0; i < kDriveCount; ++i) {
    dirs_[i].reserve(kHostPathMax);  // directory changes never allocate
    const std::string& root = table_.roots[i];
    if (root.empty()) continue;
    if (first < 0) first = i;
    dirs_[i] = "/";
    std::string_view relative;
    if (!here.empty() && Below(root, here, relative)) {
      dirs_[i] = relative;
      if (!placed || root.size() > longest) {
        current_ = LetterOf(i);
        longest = root.size();
        placed = true;
      }
    }
  }
  if (!placed && first >= 0) {
    current_ = LetterOf(first);
    // Keep the process in step; a failure leaves the drive's root named anyway.
    (void)::chdir(table_.roots[first].c_str());
  }
}

bool Drives::HasDrive(char letter) const { return !table_.RootOf(letter).empty(); }

bool Drives::Join(char letter, std::string_view relative, HostPath& out) const {
  std::string_view root = table_.RootOf(letter);
  if (root.empty()) return false;
  if (root == "/") return out.Assign(relative);
  if (!out.Assign(root)) return false;
  return relative == "/" || out.Append(relative);
}

bool Drives::Enter(char letter, std::string_view relative) {
  HostPath host;
  HostPath resolved;
  if (!Join(letter, relative, host) || !ResolveCase(host.View(), resolved, CaseMode::kAllMustExist)) {
    return false;
  }
  struct stat st;
  if (::stat(resolved.CStr(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (::chdir(resolved.CStr()) != 0) return false;
  std::string_view below;
  // Case resolution keeps the root itself, so the path stays on the drive.
  if (!Below(table_.RootOf(letter), resolved.View(), below)) below = "/";
  dirs_[IndexOf(letter)] = below;
  current_ = LetterOf(IndexOf(letter));
  return true;
}

bool Drives::ChangeDrive(char letter) {
  if (!HasDrive(letter)) return false;
  // Copy first: Enter rewrites the drive's directory.
  HostPath dir;
  if (!dir.Assign(dirs_[IndexOf(letter)])) return false;
  if (Enter(letter, dir.View())) return true;
  // The drive's directory went away: back to its root, as a fresh drive.
  return Enter(letter, "/");
}

bool Drives::ChangeDrive(std::string_view drive) {
  return drive.size() == 2 && drive[1] == ':' && ChangeDrive(drive[0]);
}

bool Drives::ChangeDir(std::string_view path) {
  char letter = 0;
  HostPath relative;
  if (path.empty() || !Locate(path, letter, relative)) return false;
  return Enter(letter, relative.View());
}

bool Drives::CurrentDir(char letter, PathText& out) const {
  if (letter == 0) letter = current_;
  if (!HasDrive(letter)) return false;
  return DrivePath(LetterOf(IndexOf(letter)), dirs_[IndexOf(letter)], out);
}

PathText Drives::CurrentDir(char letter) const {
  PathText out;
  if (!CurrentDir(letter, out)) out.Clear();
  return out;
}

bool Drives::Locate(std::string_view name, char& letter, HostPath& relative) const {
  HostPath plain;
  for (char c : name) {
    if (!plain.Append(c == '\\' ? '/' : c)) return false;
  }
  std::string_view view = plain.View();

  if (view.size() >= 2 && view[1] == ':' && IndexOf(view[0]) >= 0) {
    letter = LetterOf(IndexOf(view[0]));
    if (!HasDrive(letter)) return false;
    std::string_view rest = view.substr(2);
    std::string_view base = (!rest.empty() && rest.front() == '/') ? std::string_view("/")
                                                                   : std::string_view(dirs_[IndexOf(letter)]);
    return Normalize(base, rest, relative);
  }

  if (!view.empty() && view.front() == '/') {
    // A host path: named on the current drive when it lies there, otherwise
    // on the drive with the longest root that holds it.
    HostPath host;
    if (!Normalize("/", view, host)) return false;
    std::string_view below;
    if (HasDrive(current_) && Below(table_.RootOf(current_), host.View(), below)) {
      letter = current_;
      return relative.Assign(below);
    }
    bool found = false;
    std::size_t longest = 0;
    for (int i = 0; i < kDriveCount; ++i) {
      const std::string& root = table_.roots[i];
      std::string_view candidate;
      if (!root.empty() && (!found || root.size() > longest) && Below(root, host.View(), candidate)) {
        letter = LetterOf(i);
        longest = root.size();
        below = candidate;
        found = true;
      }
    }
    return found && relative.Assign(below);
  }

  letter = current_;
  if (!HasDrive(letter)) return false;
  return Normalize(dirs_[IndexOf(letter)], view, relative);
}

bool Drives::HostPathOf(std::string_view name, HostPath& out, CaseMode mode) const {
  char letter = 0;
  HostPath relative;
  HostPath host;
  return Locate(name, letter, relative) && Join(letter, relative.View(), host) &&
         ResolveCase(host.View(), out, mode);
}

}  // namespace dos
