#include "platform/crtx/exit_routine.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace crtx {
namespace {

struct Log {
  std::string text;
};

void HookA(void* log) { static_cast<Log*>(log)->text += "A"; }
void HookB(void* log) { static_cast<Log*>(log)->text += "B"; }
void HookC(void* log) { static_cast<Log*>(log)->text += "C"; }

int ExitCodeOf(ExitRoutine& exitRoutine, void (*action)(ExitRoutine&)) {
  try {
    action(exitRoutine);
  } catch (const ExitRoutine::ExitCalled& e) {
    return e.code;
  }
  return -1;
}

TEST(ExitRoutine, HooksRunInReverseOnceEach) {
  Log log;
  ExitRoutine exitRoutine;
  exitRoutine.SetTestMode(true);
  exitRoutine.AddHook([&log] { HookA(&log); });
  const ExitRoutine::HookId b = exitRoutine.AddHook([&log] { HookB(&log); });
  exitRoutine.AddHook([&log] { HookC(&log); });
  exitRoutine.RemoveHook(b);
  EXPECT_EQ(ExitCodeOf(exitRoutine, [](ExitRoutine& e) { e.Exit(3); }), 3);
  EXPECT_EQ(log.text, "CA");
  EXPECT_EQ(exitRoutine.LastExitCode(), 3);
  EXPECT_EQ(ExitCodeOf(exitRoutine, [](ExitRoutine& e) { e.Exit(0); }), 0);
  EXPECT_EQ(log.text, "CA");
}

// Signals raised in this process reach the handlers; the exit happens at the
// next CheckSignals, after the tty restore ran at once in the handler.
TEST(ExitRoutine, TerminateSignalsEndAtTheNextPoll) {
  struct Case {
    int signal;
    bool interruptEnds;
    int code;  // -1: ignored
  } const cases[] = {
      {SIGTERM, true, 143}, {SIGHUP, true, 129}, {SIGINT, true, 255},
      {SIGINT, false, -1},  {SIGTERM, false, 143},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << " ends " << c.interruptEnds);
    Log restored;
    Log hooks;
    {
      ExitRoutine exitRoutine;
      exitRoutine.SetTestMode(true);
      exitRoutine.InstallSignalHandlers();
      exitRoutine.SetSignalRestore(HookA, &restored);
      exitRoutine.AddHook([&hooks] { HookB(&hooks); });
      exitRoutine.SetInterruptEnds(c.interruptEnds);
      ASSERT_EQ(::raise(c.signal), 0);
      EXPECT_EQ(restored.text, c.code < 0 ? "" : "A");
      EXPECT_EQ(hooks.text, "") << "nothing but the restore runs in the handler";
      EXPECT_EQ(ExitCodeOf(exitRoutine, [](ExitRoutine& e) { e.CheckSignals(); }), c.code);
      EXPECT_EQ(hooks.text, c.code < 0 ? "" : "B");
    }
    // Gone with its routine: the actions from before are back.
    struct sigaction now {};
    sigaction(c.signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

TEST(ExitRoutineDeathTest, FatalSignalRestoresThenDiesOfIt) {
  EXPECT_EXIT(
      {
        ExitRoutine exitRoutine;
        exitRoutine.InstallSignalHandlers();
        exitRoutine.SetSignalRestore([](void*) { ::write(2, "restored", 8); }, nullptr);
        ::raise(SIGABRT);
      },
      testing::KilledBySignal(SIGABRT), "restored");
}

}  // namespace
}  // namespace crtx
