#include "terminal/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/program_fakes.h"

namespace terminal {
namespace {

using tests::ProgramFakes;
using tests::TempCwd;

// ESC, and a moment later the quit command.
void TypeQuit(ProgramFakes& f, std::uint64_t atMs = 1000) {
  f.device.Type("\x1b", atMs);
  f.device.Type("q\r", atMs + 200);
}

struct RunResult {
  int code = -1;
  std::string screen;
};

RunResult RunProgram(ProgramFakes& f, std::vector<std::string_view> args) {
  RunResult r;
  r.code = RunVexal(args, f.platform);
  r.screen = f.Screen();
  return r;
}

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

struct PortCase {
  std::vector<std::string_view> args;
  int code;
  const char* message;
  int port;  // the port the start-up talks to, -1 for none
};

TEST(RunVexalTest, PortArgumentAndExitCodes) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "# defaults\r\n");
  const PortCase cases[] = {
      {{}, 1, "Non Port Number ...\r\nusage: VEXAL [Port] [-P]\r\n", -1},
      {{"17"}, 1, "Too many port number ...\r\n", -1},
      {{"273"}, 1, "Too many port number ...\r\n", -1},  // low 8 bits: 17
      {{"2"}, 1, "Not Open ComPort ...\r\n", -1},         // port 1 is not served
      {{"1"}, 0, "ORVANE Terminal end...", 0},
      {{"257"}, 0, "ORVANE Terminal end...", 0},
      {{"16"}, 0, "ORVANE Terminal end...", 15},
      {{"0"}, 0, "ORVANE Terminal end...", 255},
      {{"-P"}, 0, "ORVANE Terminal end...", 255},
      {{" 3x"}, 0, "ORVANE Terminal end...", 2},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : std::string(c.args[0]));
    ProgramFakes f;
    for (int port : {2, 15, 255}) f.peer.Serve(static_cast<std::uint8_t>(port));
    TypeQuit(f);
    const RunResult r = RunProgram(f, c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(Has(r.screen, c.message)) << r.screen;
    // The banner comes first on every path past the configuration.
    EXPECT_EQ(r.screen.find("ORVANE Mini Terminal Ver. 1.14"), r.screen.find("\x1b[2J") + 7);
    EXPECT_TRUE(f.breakFlag.Get());
    if (c.port >= 0) {
      EXPECT_EQ(f.peer.Sent(static_cast<std::uint8_t>(c.port)), "\x03\r");
    }
  }
}

TEST(RunVexalTest, BannerAndEndTexts) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "");
  ProgramFakes f;
  TypeQuit(f);
  const RunResult r = RunProgram(f, {"1"});
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(Has(r.screen,
                  "ORVANE Mini Terminal Ver. 1.14 with DynaBook or MSDOS machine. (i8086)\r\n"));
  EXPECT_TRUE(Has(r.screen, "\r\n\x1b[7m   Hit [ESC] Key to Command !!!!!   \r\n"));
  EXPECT_EQ(r.screen.substr(r.screen.size() - 28), "\r\nORVANE Terminal end...\r\n\r\n");
  EXPECT_TRUE(f.console.BreakCheck());
}

TEST(RunVexalTest, BreakFlagIsPutBackWhateverItWas) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "");
  for (bool before : {false, true}) {
    for (std::string_view port : {"1", "17"}) {
      ProgramFakes f;
      f.breakFlag.Set(before);
      TypeQuit(f);
      RunProgram(f, {port});
      EXPECT_EQ(f.breakFlag.Get(), before) << port;
    }
  }
}

TEST(RunVexalTest, MissingConfigurationEndsWithTen) {
  TempCwd dir;
  for (auto args : {std::vector<std::string_view>{"1"}, {"1", "-KELDRA"}, {"-MBX", "1", "U", "F"}}) {
    ProgramFakes f;
    const RunResult r = RunProgram(f, args);
    EXPECT_EQ(r.code, config::kConfigNotFoundExitCode);
    EXPECT_EQ(r.screen, "VEXAL.CFG not found...\r\n");
    EXPECT_TRUE(f.peer.Sent(0).empty());
  }
}

// What the program said on standard error, a line each.
std::string& SaidOnError() {
  static std::string said;
  return said;
}
void CollectError(std::string_view line) { SaidOnError().append(line).append("\n"); }

int Count(const std::string& s, std::string_view part) {
  int n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(RunVexalTest, StartUpRefusalsAreSaidOnStandardErrorToo) {
  struct Case {
    std::vector<std::string_view> args;
    bool config;
    std::string screen;
    std::string error;
  };
  const Case cases[] = {
      {{}, true, "Non Port Number ...", "vexal: no port number: give the port, 1 for the first"},
      {{"17"}, true, "Too many port number ...", "vexal: port 17: ports go from 1 to 16\n"},
      {{"2"}, true, "Not Open ComPort ...", "vexal: port 2: the serial service did not open it\n"},
      {{"1"}, false, "VEXAL.CFG not found...",
       "vexal: an example is installed as /usr/share/doc/vexal/VEXAL.CFG; to start from it: "
       "mkdir -p ~/.config/vexal && cp /usr/share/doc/vexal/VEXAL.CFG ~/.config/vexal/\n"},
      {{"1", "-KELDRA"}, false, "VEXAL.CFG not found...",
       "cp /usr/share/doc/vexal/KELDRA.CFG ~/.config/vexal/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : std::string(c.args[0]));
    TempCwd dir;
    if (c.config) dir.WriteFile("VEXAL.CFG", "");
    ProgramFakes f;
    f.platform.errorLine = &CollectError;
    f.platform.exampleDir = "/usr/share/doc/vexal";
    f.platform.places.home = "/home/someone";
    SaidOnError().clear();
    const RunResult r = RunProgram(f, c.args);
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(Has(r.screen, c.screen)) << r.screen;
    EXPECT_TRUE(Has(SaidOnError(), c.error)) << SaidOnError();
  }
}

TEST(RunVexalTest, ConfigurationLinesNotUnderstoodAreSaidOnceBeforeTheBanner) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "TextDir:text/\r\nStartParamSet: ON\r\nMYCALL N0CALL\r\n*** END\r\n");
  const std::string said =
      "vexal: VEXAL.CFG:2: \"StartParamSet: ON\": " + std::string(config::kRuleFlag);
  for (bool errorsOnScreen : {false, true}) {
    SCOPED_TRACE(errorsOnScreen);
    ProgramFakes f;
    f.platform.errorLine = &CollectError;
    f.platform.errorsOnScreen = errorsOnScreen;
    SaidOnError().clear();
    TypeQuit(f, 10'000);
    const std::uint64_t start = f.clock.MonotonicMs();
    const RunResult r = RunProgram(f, {"1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(SaidOnError(), said + "\n");
    // Written on the screen only when standard error is not shown there,
    // before the banner clears it, which waits long enough to read it.
    EXPECT_EQ(Count(r.screen, said), errorsOnScreen ? 0 : 1);
    if (!errorsOnScreen) {
      EXPECT_LT(r.screen.find(said), r.screen.find("\x1b[2J"));
    }
    EXPECT_GE(f.clock.MonotonicMs() - start, kConfigProblemPause * 1000u);
    // The line is read as it stands: no block, no MYCALL sent.
    EXPECT_FALSE(Has(f.peer.Sent(0), "MYCALL"));
  }
}

TEST(RunVexalTest, DriverOptionChoosesTheFileOfEachReader) {
  TempCwd dir;
  // Only KELDRA.CFG: the exact option finds it for both readers; in small
  // letters the selector still looks for VEXAL.CFG.
  dir.WriteFile("KELDRA.CFG", "StartKissOff:ON\r\n");
  {
    ProgramFakes f;
    TypeQuit(f, 3000);
    EXPECT_EQ(RunProgram(f, {"1", "-KELDRA"}).code, 0);
    EXPECT_EQ(f.peer.Sent(0).substr(0, 3), "\xC0\xFF\xC0");
  }
  {
    ProgramFakes f;
    EXPECT_EQ(RunProgram(f, {"1", "-keldra"}).code, config::kConfigNotFoundExitCode);
  }
  // Both files: the main reader takes KELDRA.CFG for the small letters too.
  dir.WriteFile("VEXAL.CFG", "");
  {
    ProgramFakes f;
    TypeQuit(f, 3000);
    EXPECT_EQ(RunProgram(f, {"1", "-keldra"}).code, 0);
    EXPECT_EQ(f.peer.Sent(0).substr(0, 3), "\xC0\xFF\xC0");
  }
  {
    ProgramFakes f;
    TypeQuit(f, 3000);
    EXPECT_EQ(RunProgram(f, {"1"}).code, 0);
    EXPECT_EQ(f.peer.Sent(0), "\x03\r");
  }
}

// Both readers take the one file the search finds: the user's directory when
// the current one has none, the file of --config before every place.
TEST(RunVexalTest, BothReadersTakeTheFileTheSearchFinds) {
  TempCwd dir;
  std::filesystem::create_directories(dir.Path() / "xdg/vexal");
  dir.WriteFile("xdg/vexal/vexal.cfg", "StartKissOff:ON\r\nFileSelectUp:Ctrl+U\r\n");
  dir.WriteFile("given.cfg", "FileSelectUp:Ctrl+Q\r\n");
  const std::string xdg = (dir.Path() / "xdg").string();
  struct Case {
    std::string_view given;
    std::uint8_t selectorUp;
    bool kissOff;
  };
  for (const Case& c : {Case{"", 21, true}, Case{"given.cfg", 17, false}}) {
    SCOPED_TRACE(c.given);
    ProgramFakes f;
    f.platform.places.xdgConfigHome = xdg;
    TypeQuit(f, 3000);
    auto app = std::make_unique<Vexal>(f.platform);
    app->options.config = c.given;
    const std::vector<std::string_view> args{"1"};
    EXPECT_EQ(RunVexal(args, *app), 0);
    EXPECT_EQ(app->settings.FileSelectUp, c.selectorUp);
    EXPECT_EQ(f.peer.Sent(0).starts_with("\xC0\xFF\xC0"), c.kissOff);
  }
}

TEST(RunVexalTest, FunctionLineOffComesBeforeTheTncStartUp) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "");
  for (std::string_view option : {"-P", "-p"}) {
    ProgramFakes f;
    f.peer.FeedAt(0, 0, "old");
    f.peer.Reply(0, "\x03\r", "cmd:");
    TypeQuit(f);
    ASSERT_EQ(RunProgram(f, {"1", option}).code, 0);
    const std::string screen = f.Screen();
    const std::size_t at = screen.find("\x1b[>1h\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, screen.find("Hit [ESC]"));
    EXPECT_LT(at, screen.find("cmd:"));
    EXPECT_FALSE(Has(screen, "old"));  // drained before the start-up
  }
  ProgramFakes f;
  TypeQuit(f);
  ASSERT_EQ(RunProgram(f, {"1"}).code, 0);
  EXPECT_FALSE(Has(f.Screen(), "\x1b[>1h"));
}

TEST(RunVexalTest, CtrlCReachesTheTncInsteadOfEndingTheProgram) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "");
  ProgramFakes f;
  f.device.Type("\x03", 500);
  TypeQuit(f);
  ASSERT_EQ(RunProgram(f, {"1"}).code, 0);
  EXPECT_EQ(f.peer.Sent(0), "\x03\r\x03");
}

// Stands in for the FILE menu: opens a capture and goes back to the terminal.
struct CaptureOpener {
  Vexal* app;
  void Open() {
    Vexal& a = *app;
    a.capture.Stream.Create("CAP.TXT");
    a.capture.Open = true;
    a.capture.Name.Assign("CAP.TXT");
    a.command.StayInCommand = false;
  }
};

TEST(RunVexalTest, CaptureRunningAtTheEndReachesTheFile) {
  TempCwd dir;
  dir.WriteFile("VEXAL.CFG", "");
  ProgramFakes f;
  Vexal app{f.platform};
  CaptureOpener opener{&app};
  app.command.SetFileMenu([&opener] { opener.Open(); });
  f.device.Type("\x1b", 500);
  f.device.Type("f\r", 700);
  f.peer.FeedAt(1000, 0, "line one\r");
  TypeQuit(f, 2000);
  ASSERT_EQ(RunVexal(std::vector<std::string_view>{"1"}, app), 0);
  EXPECT_FALSE(app.capture.Open);
  EXPECT_EQ(dir.ReadFile("CAP.TXT"), "line one\r\n");
}

TEST(RunVexalTest, ExitFromInsideClosesTheCaptureAndRestoresTheBreakFlag) {
  TempCwd dir;
  ProgramFakes f;
  {
    Vexal app{f.platform};
    app.SaveAndClearBreak();
    ASSERT_TRUE(app.capture.Stream.Create("CAP.TXT"));
    app.capture.Open = true;
    app.capture.Stream.Write("kept");
    EXPECT_FALSE(f.breakFlag.Get());
    try {
      f.exits.Exit(143);
    } catch (const crtx::ExitRoutine::ExitCalled& e) {
      EXPECT_EQ(e.code, 143);
    }
    EXPECT_TRUE(f.breakFlag.Get());
    EXPECT_EQ(dir.ReadFile("CAP.TXT"), "kept");
  }
  // The hooks left with the modules.
  f.breakFlag.Set(false);
  EXPECT_THROW(f.exits.Exit(1), crtx::ExitRoutine::ExitCalled);
  EXPECT_FALSE(f.breakFlag.Get());
}

// The port a --line endpoint is put at: the one the arguments name.
TEST(ServicePortOfTest, ThePortTheArgumentsName) {
  const struct {
    std::vector<std::string_view> args;
    int port;
  } cases[] = {
      {{"1"}, 0},           {{"3", "-P"}, 2},  {{"257"}, 0},
      {{"0"}, 255},         {{"-P"}, 255},     {{}, 255},
      {{"-MBX", "2", "U", "F"}, 1},            {{"-mbxl", "16", "d", "f"}, 15},
      {{"9", "-MBX"}, 255},  // the mailbox port stands second
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServicePortOf(c.args), c.port) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
}  // namespace terminal
