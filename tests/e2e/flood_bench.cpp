// Whole-program throughput: floods text through a pty serial line into a
// terminal program whose screen is another pty drained as fast as it can be,
// and times the flood from its first byte to its last byte on the screen.
//
//   flood_bench [--cp437|--utf8] [--key-at=FRACTION:ANSWER] [--capture FILE] MEGABYTES READY-TEXT --
//               PROGRAM ARGS...
//
// With --capture the terminal (vexal) is asked to capture into FILE, through
// its FILE menu, before the flood; the file's size is printed after it.
// The text is ASCII, or with --cp437 text of a DOS station: box drawing
// and letters beyond ASCII in code page 437, a third of it ASCII; with
// --utf8 the same kind of text in UTF-8 (box drawing and accents).
// --key-at types ESC once that fraction of the flood has been written and
// reports how long the screen took to show ANSWER (the key's answer) while
// the flood goes on at full speed.
// "{line}" in an argument is replaced by the serial line's path, and in the
// environment variable COMLINES too. READY-TEXT is what the program's screen
// shows once it is ready for the flood. Prints one line: bytes, seconds, MB/s.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEndMarker[] = "<<flood-end>>";
constexpr int kReadyTimeoutMs = 10000;
constexpr int kFloodTimeoutMs = 300000;
// The terminal shows its capture message this long before it goes back.
constexpr int kCaptureStartMs = 3000;
// Text lines as a TNC sends them: printable, each ended by CR LF.
constexpr int kLineLength = 78;
// CP437's accented letters, shading and box drawing: 0x80 to 0xDF.
constexpr int kCp437First = 0x80;
constexpr int kCp437Span = 0x60;

std::string Replace(std::string s, const std::string& what, const std::string& with) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
  return s;
}

// Box drawing and accented letters in UTF-8, two and three bytes each.
constexpr const char* kUtf8Pieces[] = {"─", "│", "┌", "┐", "└", "┘", "═", "║", "╔", "╗",
                                       "é", "ü", "ä", "ö", "ß", "░", "▒", "▓", "·", "ñ"};

enum class Kind { kAscii, kCp437, kUtf8 };

std::string FloodText(std::size_t bytes, Kind kind) {
  std::string text;
  text.reserve(bytes + 64);
  std::string line;
  for (int i = 0; i < kLineLength; ++i) {
    if (kind == Kind::kCp437 && i % 3 != 0) {
      line += static_cast<char>(kCp437First + (i % kCp437Span));
    } else if (kind == Kind::kUtf8 && i % 3 != 0) {
      line += kUtf8Pieces[static_cast<std::size_t>(i) % std::size(kUtf8Pieces)];
    } else {
      line += static_cast<char>('!' + (i % 90));
    }
  }
  line += "\r\n";
  while (text.size() + line.size() <= bytes) text += line;
  text += kEndMarker;
  return text;
}

// Reads what the screen has; true when `wanted` has been seen.
bool DrainScreen(int fd, std::string& tail, const std::string& wanted, std::size_t& total) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    tail.append(buf, static_cast<std::size_t>(n));
    if (tail.find(wanted) != std::string::npos) return true;
    // Keep just enough to find a text cut between two reads.
    if (tail.size() > 4 * wanted.size() + 256) tail.erase(0, tail.size() - wanted.size());
  }
  return tail.find(wanted) != std::string::npos;
}

}  // namespace

// Types keys at the screen and reads it until wanted shows; false after the
// ready time.
bool TypeAndWait(int screen, const std::string& keys, const std::string& wanted) {
  if (write(screen, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
  std::string tail;
  std::size_t total = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  while (!DrainScreen(screen, tail, wanted, total)) {
    if (Clock::now() > deadline) return false;
    pollfd p{screen, POLLIN, 0};
    poll(&p, 1, 100);
  }
  return true;
}

int main(int argc, char** argv) {
  Kind kind = Kind::kAscii;
  std::string capture;
  double keyAt = -1;
  std::string keyAnswer;
  while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0 && argv[1][2] != '\0') {
    const std::string option = argv[1];
    if (option == "--cp437") {
      kind = Kind::kCp437;
    } else if (option == "--utf8") {
      kind = Kind::kUtf8;
    } else if (option == "--capture" && argc > 2) {
      capture = argv[2];
      --argc;
      ++argv;
    } else if (option.rfind("--key-at=", 0) == 0 && option.find(':') != std::string::npos) {
      keyAt = std::atof(option.c_str() + 9);
      keyAnswer = option.substr(option.find(':') + 1);
    } else {
      break;
    }
    --argc;
    ++argv;
  }
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr,
                 "usage: flood_bench [--cp437|--utf8] [--key-at=FRACTION:ANSWER] [--capture FILE] MEGABYTES "
                 "READY-TEXT -- PROGRAM ARGS...\n");
    return 2;
  }
  std::size_t bytes = static_cast<std::size_t>(std::atof(argv[1]) * 1024 * 1024);
  std::string ready = argv[2];

  int lineMaster, lineSlave;
  if (openpty(&lineMaster, &lineSlave, nullptr, nullptr, nullptr) != 0) return 1;
  termios raw;
  tcgetattr(lineSlave, &raw);
  cfmakeraw(&raw);
  tcsetattr(lineSlave, TCSANOW, &raw);
  std::string linePath = ttyname(lineSlave);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int screenMaster, screenSlave;
  if (openpty(&screenMaster, &screenSlave, nullptr, nullptr, &size) != 0) return 1;

  std::vector<std::string> args;
  for (int i = 4; i < argc; ++i) args.push_back(Replace(argv[i], "{line}", linePath));
  if (const char* comlines = std::getenv("COMLINES")) {
    setenv("COMLINES", Replace(comlines, "{line}", linePath).c_str(), 1);
  }
  std::vector<char*> argvChild;
  for (auto& a : args) argvChild.push_back(a.data());
  argvChild.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    close(screenMaster);
    close(lineMaster);
    login_tty(screenSlave);
    execvp(argvChild[0], argvChild.data());
    _exit(127);
  }
  close(screenSlave);
  fcntl(screenMaster, F_SETFL, O_NONBLOCK);
  fcntl(lineMaster, F_SETFL, O_NONBLOCK);

  std::string tail;
  std::size_t shown = 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  while (!DrainScreen(screenMaster, tail, ready, shown)) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "flood_bench: %s never showed \"%s\"\n", args[0].c_str(),
                   ready.c_str());
      kill(pid, SIGKILL);
      return 1;
    }
    pollfd p{screenMaster, POLLIN, 0};
    poll(&p, 1, 100);
  }
  if (!capture.empty()) {
    // ESC, F, D FILE: the FILE menu starts the capture and goes back.
    if (!TypeAndWait(screenMaster, "\x1b", "CMD :") || !TypeAndWait(screenMaster, "F\r", "FILE") ||
        !TypeAndWait(screenMaster, "D " + capture + "\r", "DownLoad Start")) {
      std::fprintf(stderr, "flood_bench: the capture did not start\n");
      kill(pid, SIGKILL);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kCaptureStartMs));
    std::string ignored;
    std::size_t none = 0;
    DrainScreen(screenMaster, ignored, "\x01", none);
  }
  // Whatever the program sends the TNC at start-up is not part of the flood.
  char discard[4096];
  while (read(lineMaster, discard, sizeof discard) > 0) {
  }

  std::string text = FloodText(bytes, kind);
  std::size_t sent = 0;
  tail.clear();
  shown = 0;
  auto start = Clock::now();
  deadline = start + std::chrono::milliseconds(kFloodTimeoutMs);
  bool done = false;
  // The key's answer is looked for in what the screen shows after the key.
  bool keyTyped = false;
  bool keyAnswered = false;
  Clock::time_point keyTime;
  double keyMs = -1;
  std::string keyTail;
  std::size_t keyShown = 0;
  while (!done && Clock::now() < deadline) {
    pollfd fds[2] = {{screenMaster, POLLIN, 0}, {lineMaster, static_cast<short>(sent < text.size() ? POLLOUT : 0), 0}};
    poll(fds, 2, 1000);
    if (fds[1].revents & POLLOUT) {
      ssize_t n = write(lineMaster, text.data() + sent, text.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    if (keyAt >= 0 && !keyTyped && static_cast<double>(sent) >= keyAt * static_cast<double>(text.size())) {
      const char esc = 27;
      if (write(screenMaster, &esc, 1) == 1) {
        keyTyped = true;
        keyTime = Clock::now();
      }
    }
    if (keyTyped && !keyAnswered) {
      if (DrainScreen(screenMaster, keyTail, keyAnswer, keyShown)) {
        keyAnswered = true;
        keyMs = std::chrono::duration<double, std::milli>(Clock::now() - keyTime).count();
        // Command mode holds the screen; the rest of the flood waits for it.
        break;
      }
      continue;
    }
    if (fds[0].revents & POLLIN) done = DrainScreen(screenMaster, tail, kEndMarker, shown);
    while (read(lineMaster, discard, sizeof discard) > 0) {
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  kill(pid, SIGTERM);
  rusage usage{};
  wait4(pid, nullptr, 0, &usage);
  const double user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  const double system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  if (keyAt >= 0) {
    if (!keyAnswered) {
      std::fprintf(stderr, "flood_bench: ESC was never answered with \"%s\"\n", keyAnswer.c_str());
      return 1;
    }
    std::printf("%-10s ESC answered in %.1f ms, %zu of %zu flood bytes written\n",
                args[0].substr(args[0].rfind('/') + 1).c_str(), keyMs, sent, text.size());
    return 0;
  }
  if (!done) {
    std::fprintf(stderr, "flood_bench: the end of the flood never reached the screen\n");
    return 1;
  }
  std::string captured;
  if (!capture.empty()) {
    struct stat st {};
    captured = stat(capture.c_str(), &st) == 0 ? ", capture " + std::to_string(st.st_size) + " bytes"
                                                : ", no capture file";
  }
  std::printf("%-10s %zu bytes in %.3f s: %.2f MB/s (%zu screen bytes%s; CPU %.3f s user, %.3f s system)\n",
              args[0].substr(args[0].rfind('/') + 1).c_str(), text.size(), seconds,
              static_cast<double>(text.size()) / seconds / 1e6, shown, captured.c_str(), user, system);
  return 0;
}
