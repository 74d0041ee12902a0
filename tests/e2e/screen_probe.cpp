// A small program for the screen harness's own tests: draws a known screen,
// reads one line in raw mode with echo, and ends with a chosen code.
//   screen_probe [--exit N] [--leave-raw] [--print-env NAME] [--wait-signal]
//                [--write-file PATH]   (the line read goes into PATH too)
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Put(const std::string& s) { (void)!write(STDOUT_FILENO, s.data(), s.size()); }

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  bool leaveRaw = false;
  bool waitSignal = false;
  const char* envName = nullptr;
  const char* outPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc) {
      exitCode = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--leave-raw") == 0) {
      leaveRaw = true;
    } else if (std::strcmp(argv[i], "--print-env") == 0 && i + 1 < argc) {
      envName = argv[++i];
    } else if (std::strcmp(argv[i], "--write-file") == 0 && i + 1 < argc) {
      outPath = argv[++i];
    } else if (std::strcmp(argv[i], "--wait-signal") == 0) {
      waitSignal = true;
    }
  }

  termios saved;
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  Put("\x1b[2J\x1b[H");
  Put("\x1b[5;10H\x1b[7mREADY\x1b[0m");
  char cwd[512];
  Put(std::string("\x1b[7;1Hcwd ") + (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?"));
  if (envName != nullptr) {
    const char* value = std::getenv(envName);
    Put(std::string("\x1b[8;1Henv ") + envName + "=" + (value != nullptr ? value : "(unset)"));
  }
  Put("\x1b[10;1H> ");

  if (waitSignal) {
    Put("waiting");
    pause();
  }

  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\r') {
    line += c;
    (void)!write(STDOUT_FILENO, &c, 1);
  }
  Put("\r\ngot [" + line + "]\r\n");
  if (outPath != nullptr) {
    if (std::FILE* f = std::fopen(outPath, "w")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }

  if (!leaveRaw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return exitCode;
}
