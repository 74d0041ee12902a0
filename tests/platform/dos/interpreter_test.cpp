#include "platform/dos/interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace dos {
namespace {

// A program that notes its arguments, one a line, in $DOS_TEST_LOG.
const char kRecorder[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$DOS_TEST_LOG\"\n";

// An interpreter that notes how it was called (the count of its arguments
// and the command line), then acts as /bin/sh (and ends with 7 where a shell
// would wait for the user).
const char kInterpreter[] =
    "#!/bin/sh\n"
    "printf 'interpreter %s %s\\n' \"$#\" \"$2\" >> \"$DOS_TEST_LOG\"\n"
    "[ $# -eq 0 ] && exit 7\n"
    "exec /bin/sh \"$@\"\n";

class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest()
      : log_(dir_ / "log"),
        logEnv_("DOS_TEST_LOG", log_.c_str()),
        comspec_("COMSPEC", (dir_ / "interp").c_str()),
        path_("PATH", (dir_ / "bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str()) {
    Program("interp", kInterpreter);
  }
  void Program(const std::string& name, const char* script) {
    dir_.WriteFile(name, script);
    ::chmod((dir_ / name).c_str(), 0755);
  }
  std::string Log() { return dir_.ReadFile("log"); }

  dos_test::TempDir dir_;
  std::string log_;
  dos_test::ScopedEnv logEnv_;
  dos_test::ScopedEnv comspec_;
  dos_test::ScopedEnv path_;
};

TEST_F(InterpreterTest, TailsAndExitCodes) {
  struct Case {
    const char* tail;
    int exitCode;
    const char* log;
  } const cases[] = {
      {"", 7, "interpreter 0 \n"},  // an interactive shell
      {"   ", 7, "interpreter 0 \n"},
      {" /c exit 3", 3, "interpreter 2 exit 3\n"},
      {"/C   exit 4", 4, "interpreter 2 exit 4\n"},
      {"exit 5", 5, "interpreter 2 exit 5\n"},  // any other tail is a command too
      {"/c", 0, "interpreter 2 \n"},
      // Names the shell finds as typed stay its own to find.
      {"  /c kill -9 $$", 128 + 9, "interpreter 2 kill -9 $$\n"},
      {"/c NoSuchProgramAnywhere", 127, "interpreter 2 NoSuchProgramAnywhere\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log_);
    ChildResult result = RunInterpreter(c.tail);
    EXPECT_TRUE(result.started) << c.tail;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.tail;
    EXPECT_EQ(Log(), c.log) << c.tail;
  }
}

TEST_F(InterpreterTest, FirstWordIsFoundWithoutRegardToCase) {
  Program("bin/vexal", kRecorder);
  ChildResult result = RunInterpreter(" /c VEXAL 1 -KELDRA");
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(Log(), "interpreter 2 '" + dir_ / "bin/vexal" + "' 1 -KELDRA\n1\n-KELDRA\n");
}

TEST_F(InterpreterTest, ResolvedPathIsNotReadByTheShell) {
  const std::string odd = "it's $(touch pwned); `x` \"q\"";
  Program(odd + "/Prog", kRecorder);
  dos_test::ScopedEnv path("PATH", (dir_ / odd).c_str());
  ChildResult result = RunInterpreter("/c prog a 'b c'");
  EXPECT_EQ(result.exitCode, 0);
  // The arguments are the shell's to read.
  EXPECT_EQ(Log(), "interpreter 2 '" + dir_.Path() + "/it'\\''s $(touch pwned); `x` \"q\"/Prog' a 'b c'\na\nb c\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(InterpreterTest, OwnDirectoryComesBeforePath) {
  std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  if (::access(own.c_str(), W_OK) != 0) GTEST_SKIP() << "the test program's directory is not writable";
  std::string name = "dos-test-own-" + std::to_string(::getpid());
  std::string ownProgram = own + "/" + name;
  {
    std::ofstream(ownProgram) << "#!/bin/sh\necho own >> \"$DOS_TEST_LOG\"\n";
  }
  ::chmod(ownProgram.c_str(), 0755);
  std::string onPath = "#!/bin/sh\necho path >> \"$DOS_TEST_LOG\"\n";
  Program("bin/" + name, onPath.c_str());

  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ChildResult result = RunInterpreter("/c " + upper);
  std::filesystem::remove(ownProgram);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(Log(), "interpreter 2 '" + ownProgram + "'\nown\n");
}

TEST_F(InterpreterTest, InterpreterChoice) {
  {
    dos_test::ScopedEnv comspec("COMSPEC", nullptr);
    dos_test::ScopedEnv shell("SHELL", (dir_ / "interp").c_str());
    EXPECT_EQ(RunInterpreter("/c exit 5").exitCode, 5);
    EXPECT_EQ(Log(), "interpreter 2 exit 5\n");
  }
  {
    dos_test::ScopedEnv comspec("COMSPEC", nullptr);
    dos_test::ScopedEnv shell("SHELL", nullptr);
    EXPECT_EQ(RunInterpreter("/c exit 6").exitCode, 6);  // /bin/sh
  }
  dos_test::ScopedEnv comspec("COMSPEC", (dir_ / "no-such-shell").c_str());
  EXPECT_FALSE(RunInterpreter("/c exit 0").started);
}

}  // namespace
}  // namespace dos
