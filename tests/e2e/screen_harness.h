// Runs a built program on a pseudo terminal of its own and reads its screen
// through libvterm, so a test can type keys, wait for text at a place, and
// see the exit code and the tty modes the program left behind.
//
// Rows and columns are counted from 1, as the terminal's own cursor
// addressing counts them. Every wait polls the pty master until the screen
// matches or the time-out passes; a failed wait reports the screen, the raw
// bytes the program wrote and the last keys typed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Millis = std::chrono::milliseconds;
// How long a wait that names no time of its own waits for what it expects:
// 10 s, times VEXAL_TEST_TIME_SCALE when set (the builds for other machines
// run their end-to-end tests under an emulator, several times slower).
Millis DefaultTimeout();

// Bytes a host terminal sends for the keys the tests need.
namespace keys {
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kCr = "\r";
inline constexpr std::string_view kBackspace = "\x08";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kF1 = "\x1bOP";
// Ctrl + a letter: the letter's code minus 64 ('E' gives 5).
std::string Ctrl(char letter);
}  // namespace keys

struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=VALUE" over the inherited environment; "NAME" unsets
  std::string cwd;               // empty: the test's own
  int rows = 24;
  int cols = 80;
  // Runs the program as a shell runs a job: in a process group of its own,
  // the terminal's foreground, under a session leader that waits for it. A
  // group without that parent is orphaned, and the kernel would drop a
  // SIGTSTP instead of stopping it.
  bool asJob = false;
  // False: the program gets the pty in a session of its own without making
  // it its controlling terminal, so a hang-up sends it no SIGHUP (as when the
  // process that owned the terminal died first).
  bool controllingTty = true;
};

// Where a text is looked for: row 0 means any row, column 0 anywhere in the row.
struct Where {
  int row = 0;
  int col = 0;
};
inline Where Anywhere() { return {}; }
inline Where AtRow(int row) { return {row, 0}; }
inline Where At(int row, int col) { return {row, col}; }

struct Cursor {
  int row = 0;
  int col = 0;
};

// Makes a raw terminal mode byte string readable: "\x1b[2J" -> "\e[2J".
std::string Escaped(std::string_view bytes);

// Which flags of two tty modes differ, in words; empty when they match in
// every flag and control character a program's raw mode touches.
std::string ModeDifferences(const termios& expected, const termios& actual);

class ScreenSession {
 public:
  ScreenSession();
  ~ScreenSession();  // ends a program still running (its whole process group)
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

  testing::AssertionResult Start(const Launch& launch);

  // Types bytes as the keyboard would; they are remembered for a failure report.
  void Type(std::string_view bytes);

  testing::AssertionResult WaitForText(std::string_view text, Where where = Anywhere(),
                                       Millis timeout = DefaultTimeout());
  testing::AssertionResult WaitForNoText(std::string_view text, Where where = Anywhere(),
                                         Millis timeout = DefaultTimeout());
  // Waits until `done` holds; `what` names the condition in a failure report.
  testing::AssertionResult WaitUntil(const std::function<bool()>& done, std::string_view what,
                                     Millis timeout = DefaultTimeout());
  // Waits until the file at `path` contains `text`, reading the screen meanwhile.
  testing::AssertionResult WaitForFileText(const std::string& path, std::string_view text,
                                           Millis timeout = DefaultTimeout());
  // Waits for the program to end and stores its exit code (128 + signal when
  // killed by one); the screen keeps everything it wrote before the end.
  testing::AssertionResult WaitForExit(Millis timeout = DefaultTimeout());
  // Reads whatever output is pending without waiting.
  void Pump();

  std::string Row(int row) const;  // trailing blanks cut
  std::string ScreenText() const;  // all rows, one per line
  bool IsReverse(int row, int col) const;
  Cursor CursorAt() const;
  bool Contains(std::string_view text, Where where = Anywhere()) const;
  // How often the text stands on the screen, row by row.
  int Count(std::string_view text) const;

  std::optional<int> ExitCode() const { return exitCode_; }
  const std::string& Raw() const { return raw_; }
  pid_t Pid() const { return pid_; }
  // To the program (the job's process group when it runs as a job).
  void Signal(int signal);
  // Closes the terminal's side of the pty: the program's tty hangs up.
  void HangUp();
  // Gives the program's terminal a new size, as a window that is resized
  // (the kernel sends SIGWINCH); the screen read takes the same size.
  void Resize(int rows, int cols);
  // Waits until the program has stopped (a SIGTSTP), as the kernel says.
  testing::AssertionResult WaitForStopped(Millis timeout = DefaultTimeout());

  // The tty modes of the program's terminal now, and as they were before it
  // started; read from the slave side, which the session keeps open.
  termios TtyModes() const;
  const termios& InitialModes() const { return initialModes_; }
  testing::AssertionResult TtyRestored() const;

  // The screen, the raw output (escaped) and the last keys, for a report.
  std::string Report() const;

 private:
  bool ReadAvailable(int timeoutMs);
  void Reap(bool wait);
  void Stop();

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  int slave_ = -1;
  int pidFd_ = -1;
  int watchFd_ = -1;  // file changes, while a wait looks at a file
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  termios initialModes_{};
  std::string raw_;
  std::string keys_;
  std::string programName_;
  int rows_ = 24;
  int cols_ = 80;
  bool asJob_ = false;
};

// A pty pair standing in for a serial line: the program opens Path() as its
// device, the test reads and writes the other end.
class PtyLine {
 public:
  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string& Path() const { return path_; }
  void Write(std::string_view bytes);
  // Waits until everything received so far contains `bytes`.
  testing::AssertionResult WaitForBytes(std::string_view bytes, Millis timeout = DefaultTimeout());
  // Reads until the line has been silent for `quiet`.
  void Drain(Millis quiet);
  const std::string& Received() const { return received_; }
  void ClearReceived() { received_.clear(); }

 private:
  bool ReadAvailable(int timeoutMs);

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string received_;
};

// A private directory for one test, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const;
  void Write(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

// Configuration text as the terminal reads it: lines joined with CR LF.
std::string DosText(std::initializer_list<std::string_view> lines);

}  // namespace e2e
