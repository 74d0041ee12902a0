// keldra on the emulated PC-98 with the simulated TNC on its built-in port:
// the terminal it starts, typed and received text through the driver, the
// function keys it defines, a second copy refused, and its ways out.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include "e2e/screen_harness.h"
#include "e2e/vexal_launch.h"
#include "platform/int14/line_fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kKeldraBanner = "KELDRA Ver. 0.04 INT14 COMBIOS for PC286,386,486 or PC9801";

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Entries of dir whose name starts with prefix.
int CountEntries(const std::string& dir, std::string_view prefix) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) n += std::string_view(e->d_name).starts_with(prefix) ? 1 : 0;
    ::closedir(d);
  }
  return n;
}

// True when no process of the group is still running (one that has ended
// but was not collected yet does not count).
bool GroupGone(pid_t group) {
  bool running = false;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream fields(line.substr(line.rfind(')') + 1));
      char state = 0;
      pid_t parent = 0, pgid = 0;
      if (fields >> state >> parent >> pgid && pgid == group && state != 'Z' && state != 'X') running = true;
    }
    ::closedir(d);
  }
  return !running;
}

// A running process of the group whose name is command, 0 when none.
pid_t ProcessInGroup(pid_t group, std::string_view command) {
  pid_t found = 0;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const std::size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 1));
      char state = 0;
      pid_t parent = 0, pgid = 0;
      if (fields >> state >> parent >> pgid && pgid == group && state != 'Z' &&
          line.substr(open + 1, close - open - 1) == command) {
        found = static_cast<pid_t>(std::atoi(e->d_name));
      }
    }
    ::closedir(d);
  }
  return found;
}

class KeldraRun : public testing::Test {
 protected:
  Launch KeldraLaunch(std::vector<std::string> args, std::string comlines = "sim") {
    Launch launch;
    launch.program = KELDRA_BIN;
    launch.args = std::move(args);
    launch.cwd = dir.Path();
    launch.env = {"COMLINES=" + comlines,
                  "INT14",
                  "COMSPEC",
                  "SHELL=/bin/sh",
                  "PS1=DOS> ",
                  std::string("VEXAL_TNCSIM=") + TNCSIM_BIN,
                  "PATH=" + DirectoryOf(VEXAL_BIN) + ":/usr/bin:/bin",
                  "TMPDIR=" + dir.Path(),
                  "XDG_CONFIG_HOME=" + dir.File("xdg")};
    return launch;
  }
  void StartTerminal(std::vector<std::string> args = {"9600"}, std::string comlines = "sim") {
    dir.Write("KELDRA.CFG", EmptyConfiguration());
    ASSERT_TRUE(screen.Start(KeldraLaunch(std::move(args), std::move(comlines))));
    ASSERT_TRUE(screen.WaitForText(kHitEsc));
    EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 1);
  }
  void Quit() {
    QuitFromCommandMode(screen);
  }

  TempDir dir;
  ScreenSession screen;
};

TEST_F(KeldraRun, RunsTheTerminalOverTheDriverAndCleansUpAfterIt) {
  StartTerminal();
  // Typed text reaches the TNC, whose answer comes back through the
  // receive interrupt and the service.
  screen.Type("mycall\r");
  ASSERT_TRUE(screen.WaitForText("MYCALL"));
  ASSERT_TRUE(screen.WaitForText("NOCALL"));
  Quit();
  EXPECT_EQ(screen.ExitCode(), 0);
  EXPECT_TRUE(screen.TtyRestored());
  EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 0) << "socket directory left behind";
}

TEST_F(KeldraRun, ALineLostBehindTheDriverIsSaidAndSoIsItsReturn) {
  int14::LoopbackListener listener;
  ASSERT_GE(listener.fd, 0);
  const std::string spec = listener.Spec();
  StartTerminal({"9600"}, spec);
  int peer = listener.Accept(DefaultTimeout().count());
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(int14::WriteAll(peer, "hello\r"));
  ASSERT_TRUE(screen.WaitForText("hello"));

  const std::uint16_t port = listener.port;
  close(peer);
  close(listener.fd);
  listener.fd = -1;
  ASSERT_TRUE(screen.WaitForText("*** Line lost on port 1 (" + spec + "): "));

  int14::LoopbackListener again(port);
  ASSERT_GE(again.fd, 0);
  peer = again.Accept(DefaultTimeout().count());
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(screen.WaitForText("*** Line back on port 1 (" + spec + ")"));
  EXPECT_EQ(screen.Count("*** Line lost"), 1) << screen.Report();
  close(peer);
  Quit();
  EXPECT_EQ(screen.ExitCode(), 0);
}

TEST_F(KeldraRun, BoardChannelServesTheTerminalOnPortTwo) {
  // The built-in port's entry names no line; the board's first channel has the TNC.
  StartTerminal({"4800", "2"}, "none sim");
  screen.Type("mycall\r");
  ASSERT_TRUE(screen.WaitForText("NOCALL"));
  Quit();
  EXPECT_EQ(screen.ExitCode(), 0);
}

TEST_F(KeldraRun, AnInterpreterThatCannotStartStillEndsWithEverythingRemoved) {
  dir.Write("KELDRA.CFG", EmptyConfiguration());
  Launch launch = KeldraLaunch({"9600"});
  launch.env.push_back("COMSPEC=" + dir.File("no-such-shell"));
  ASSERT_TRUE(screen.Start(launch));
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 127);
  EXPECT_FALSE(screen.Contains(kHitEsc));
  EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 0);
}

// keldra ends with the terminal's own status, and the terminal's tty comes
// back as it was however the terminal ended.
TEST_F(KeldraRun, EndsWithTheTerminalsStatus) {
  struct Case {
    const char* what;
    const char* script;  // the interpreter, empty for the real one
    std::string path;    // PATH for the real one
    int status;
  };
  const Case cases[] = {
      {"its exit code", "#!/bin/sh\nstty raw -echo\nexit 7\n", "", 7},
      {"killed by a signal", "#!/bin/sh\nstty raw -echo\nkill -KILL $$\n", "", 128 + SIGKILL},
      {"no terminal to start", "", "/usr/bin:/bin", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    here.Write("KELDRA.CFG", EmptyConfiguration());
    Launch launch = KeldraLaunch({"9600"});
    launch.cwd = here.Path();
    if (*c.script != '\0') {
      here.Write("interpreter", c.script);
      ASSERT_EQ(::chmod(here.File("interpreter").c_str(), 0700), 0);
      launch.env.push_back("COMSPEC=" + here.File("interpreter"));
    } else {
      launch.env.push_back("PATH=" + c.path);
    }
    ScreenSession session;
    ASSERT_TRUE(session.Start(launch));
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), c.status) << session.Report();
    EXPECT_TRUE(session.TtyRestored());
    EXPECT_EQ(CountEntries(here.Path(), "keldra."), 0);
  }
}

// The terminal itself killed outright, so that it cannot restore anything:
// keldra still gives the tty back.
TEST_F(KeldraRun, TerminalKilledOutrightStillGivesTheTtyBack) {
  StartTerminal();
  const pid_t terminal = ProcessInGroup(screen.Pid(), "vexal");
  ASSERT_GT(terminal, 0);
  ASSERT_EQ(::kill(terminal, SIGKILL), 0);
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 128 + SIGKILL);
  EXPECT_TRUE(screen.TtyRestored());
  EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 0);
}

TEST_F(KeldraRun, WithoutKeldraCfgSaysWhichFileAndStartsNothing) {
  dir.Write("VEXAL.CFG", EmptyConfiguration());
  ASSERT_TRUE(screen.Start(KeldraLaunch({"9600"})));
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 10);
  EXPECT_TRUE(screen.Contains("keldra: KELDRA.CFG not found; looked for ./KELDRA.CFG, "))
      << screen.Report();
  EXPECT_TRUE(screen.Contains("keldra: VEXAL.CFG is there, but the terminal under keldra reads KELDRA.CFG"))
      << screen.Report();
  EXPECT_FALSE(screen.Contains(kHitEsc));
  EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 0);
}

TEST_F(KeldraRun, FunctionKeyTypesItsDefinition) {
  StartTerminal();
  // F1: ESC, "Y", CR opens the YAPP menu, then "U " stands at its prompt.
  screen.Type(keys::kF1);
  ASSERT_TRUE(screen.WaitForText(std::string(kYappPrompt) + "U"));
  screen.Type(std::string(keys::kBackspace) + std::string(keys::kBackspace) + "T\r");
  ASSERT_TRUE(screen.WaitForNoText(kYappPrompt));
  Quit();
  EXPECT_EQ(screen.ExitCode(), 0);
}

TEST_F(KeldraRun, ASecondCopyFromTheDosShellEndsWithCodeOne) {
  StartTerminal();
  screen.Type(keys::kEsc);
  ASSERT_TRUE(screen.WaitForText(kCommandPrompt));
  screen.Type("m\r");
  ASSERT_TRUE(screen.WaitForText("DOS> "));
  screen.Type(std::string(KELDRA_BIN) + " 9600; echo SECOND=$?\r");
  ASSERT_TRUE(screen.WaitForText("SECOND=1"));
  EXPECT_TRUE(screen.Contains(kKeldraBanner)) << screen.Report();
  // Back from the shell at a new command prompt.
  screen.Type("exit\r");
  ASSERT_TRUE(screen.WaitUntil([&] { return screen.Count(kCommandPrompt) == 2; }, "second prompt"));
  screen.Type("q\r");
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 0);
  EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 0);
}

TEST_F(KeldraRun, RefusalsEndWithCodeTwoAndStartNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"9601"}}) {
    ScreenSession session;
    ASSERT_TRUE(session.Start(KeldraLaunch(args)));
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 2);
    EXPECT_TRUE(session.Contains(kKeldraBanner, AtRow(1)));
    EXPECT_FALSE(session.Contains(kHitEsc));
  }
  EXPECT_EQ(CountEntries(dir.Path(), "keldra."), 0);
}

TEST_F(KeldraRun, TerminateSignalStillRemovesTheSocket) {
  StartTerminal();
  screen.Signal(SIGTERM);
  ASSERT_TRUE(screen.WaitUntil([&] { return CountEntries(dir.Path(), "keldra.") == 0; }, "socket removed"));
  // The terminal was passed the signal and gave the tty back.
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.ExitCode(), 128 + SIGTERM);
  EXPECT_TRUE(GroupGone(screen.Pid()));
  EXPECT_TRUE(screen.TtyRestored());
}

TEST_F(KeldraRun, TerminateSignalsReachTheInterpreterAndWhatItRuns) {
  struct Case {
    int signal;
    const char* trap;     // the interpreter's action on that signal
    const char* noted;    // what it writes, empty when it ignores the signal
  };
  const Case cases[] = {
      {SIGTERM, "echo TERM > noted; exit 0", "TERM\n"},
      {SIGHUP, "echo HUP > noted; exit 0", "HUP\n"},
      {SIGTERM, "", ""},  // ignored: keldra still ends after a short grace
  };
  for (const Case& c : cases) {
    TempDir here;
    const std::string shell = here.File("interpreter");
    const char* name = c.signal == SIGTERM ? "TERM" : "HUP";
    here.Write("interpreter", "#!/bin/sh\ntrap '" + std::string(c.trap) + "' " + name +
                                  "\necho READY\nwhile :; do sleep 0.05; done\n");
    ASSERT_EQ(::chmod(shell.c_str(), 0700), 0);
    here.Write("KELDRA.CFG", EmptyConfiguration());
    Launch launch = KeldraLaunch({"9600"});
    launch.cwd = here.Path();
    launch.env.push_back("COMSPEC=" + shell);
    ScreenSession session;
    ASSERT_TRUE(session.Start(launch));
    ASSERT_TRUE(session.WaitForText("READY"));
    session.Signal(c.signal);
    ASSERT_TRUE(session.WaitForExit()) << name;
    EXPECT_EQ(session.ExitCode(), 128 + c.signal) << name;
    EXPECT_EQ(here.Read("noted"), c.noted) << name;
    if (*c.noted != '\0') {
      EXPECT_TRUE(GroupGone(session.Pid())) << name;
    }
  }
}

// --yappc reaches the terminal as the environment switch it reads.
TEST_F(KeldraRun, YappcIsPassedOnToTheTerminal) {
  for (const bool on : {true, false}) {
    TempDir here;
    const std::string shell = here.File("interpreter");
    here.Write("interpreter", "#!/bin/sh\necho \"switch=${VEXAL_YAPPC:-unset}\" > noted\n");
    ASSERT_EQ(::chmod(shell.c_str(), 0700), 0);
    here.Write("KELDRA.CFG", EmptyConfiguration());
    Launch launch = KeldraLaunch(on ? std::vector<std::string>{"--yappc", "9600"} : std::vector<std::string>{"9600"});
    launch.cwd = here.Path();
    launch.env.push_back("COMSPEC=" + shell);
    launch.env.push_back("VEXAL_YAPPC");
    ScreenSession session;
    ASSERT_TRUE(session.Start(launch));
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0) << session.Report();
    EXPECT_EQ(here.Read("noted"), on ? "switch=1\n" : "switch=unset\n");
  }
}

}  // namespace
}  // namespace e2e
