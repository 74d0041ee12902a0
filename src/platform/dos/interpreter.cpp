#include "platform/dos/interpreter.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dos/paths.h"

extern char** environ;

namespace dos {

namespace {

constexpr char kDefaultInterpreter[] = "/bin/sh";
constexpr char kCommandOption[] = "-c";
constexpr int kSignalExitBase = 128;
constexpr int kUnknownExit = -1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

const char* InterpreterPath() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return kDefaultInterpreter;
}

bool IsProgram(const HostPath& path) {
  struct stat st;
  return ::stat(path.CStr(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.CStr(), X_OK) == 0;
}

enum class Found { kNone, kExact, kOtherCase };

// A program named word in dir: the exact name first, then any case.
Found FindProgramIn(std::string_view dir, std::string_view word, HostPath& out) {
  if (dir.empty()) dir = ".";  // an empty PATH entry is the current directory
  if (!out.Assign(dir) || !out.Append('/') || !out.Append(word)) return Found::kNone;
  if (IsProgram(out)) return Found::kExact;
  HostPath dirPath;
  dirPath.Assign(dir);
  DIR* d = ::opendir(dirPath.CStr());
  if (d == nullptr) return Found::kNone;
  Found found = Found::kNone;
  while (const dirent* e = ::readdir(d)) {
    if (!EqualNoCase(e->d_name, word)) continue;
    out.Truncate(dir.size() + 1);
    if (out.Append(e->d_name) && IsProgram(out)) {
      found = Found::kOtherCase;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The path that a DOS command name must be replaced with: a program in the
// running program's own directory, or one on PATH whose name differs in
// case. A name the shell finds as typed is left to it (builtins included).
bool ResolveProgram(std::string_view word, HostPath& out) {
  if (word.empty() || word.find('/') != std::string_view::npos || word.find('\\') != std::string_view::npos) {
    return false;
  }
  char self[kHostPathMax];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string_view exe(self, static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    if (slash != std::string_view::npos &&
        FindProgramIn(slash == 0 ? std::string_view("/") : exe.substr(0, slash), word, out) != Found::kNone) {
      return true;
    }
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (path != nullptr) {
    std::size_t colon = rest.find(':');
    Found found = FindProgramIn(rest.substr(0, colon), word, out);
    if (found != Found::kNone) return found == Found::kOtherCase;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Single quotes keep every byte of the path as it is; a quote inside is
// closed, escaped and reopened.
void AppendQuoted(std::string& to, std::string_view path) {
  to += '\'';
  for (char c : path) {
    if (c == '\'') {
      to += "'\\''";
    } else {
      to += c;
    }
  }
  to += '\'';
}

// The command line for the interpreter's -c: the first word resolved to a
// program's path where one is found, the rest as typed.
std::string BuildCommand(std::string_view command) {
  std::size_t wordEnd = 0;
  while (wordEnd < command.size() && !IsBlank(command[wordEnd])) ++wordEnd;
  HostPath program;
  if (!ResolveProgram(command.substr(0, wordEnd), program)) return std::string(command);
  std::string line;
  AppendQuoted(line, program.View());
  line.append(command.substr(wordEnd));
  return line;
}

}  // namespace

ChildResult RunInterpreter(std::string_view tail) {
  ChildResult result;
  std::string interpreter = InterpreterPath();

  // "/c command" runs the command; any other tail is a command line too, and
  // only an empty one leaves the user in the shell.
  tail = SkipBlanks(tail);
  bool runCommand = !tail.empty();
  if (tail.size() >= 2 && tail[0] == '/' && LowerAscii(tail[1]) == 'c') tail = SkipBlanks(tail.substr(2));
  std::string command = BuildCommand(tail);

  char* argv[] = {interpreter.data(), const_cast<char*>(kCommandOption), command.data(), nullptr};
  if (!runCommand) argv[1] = nullptr;

  // The child starts with every signal at its default and none blocked, so
  // that a Ctrl-C the terminal ignores still stops the command.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return result;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = 0;
  bool searchPath = interpreter.find('/') == std::string::npos;
  int error = searchPath ? posix_spawnp(&child, interpreter.c_str(), nullptr, &attributes, argv, environ)
                         : posix_spawn(&child, interpreter.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return result;

  result.started = true;
  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) {
    result.exitCode = kUnknownExit;  // reaped elsewhere: its code is lost
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = kSignalExitBase + WTERMSIG(status);
  }
  return result;
}

}  // namespace dos
