// The main program on the machine: command line, refusals, the order of
// installation, the command that starts the terminal, and the restore.
#include "driver/keldra.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_fixture.h"

namespace driver {
namespace {

using tests::DriverFixture;

struct Snapshot {
  std::array<pc98::FarPointer, 256> vectors{};
  std::uint8_t masterMask = 0;
  std::array<pc98::KeyBlock, 56> keys{};
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(pc98::Machine& m) {
  Snapshot s;
  for (int v = 0; v < 256; ++v) s.vectors[static_cast<std::size_t>(v)] = m.GetVector(static_cast<std::uint8_t>(v));
  s.masterMask = m.Master().Mask();
  for (int k = 1; k <= 56; ++k) s.keys[static_cast<std::size_t>(k - 1)] = m.Key(k);
  return s;
}

struct KeldraRun : DriverFixture {
  explicit KeldraRun(pc98::MachineSettings s = {}) : DriverFixture(s) {
    machine.Out(0x02, 0xB7);  // some lines open, as the BIOS leaves them
    machine.SetKey(40, {'x', 0, 'y'});
    host.writeLine = [this](std::string_view l) { out.emplace_back(l); };
    host.errorLine = [this](std::string_view l) { errors.emplace_back(l); };
    host.openCarrier = [this] {
      ++carriers;
      return carrierOpens;
    };
    host.releaseHooks = [this](bool release) { hooks.push_back(release); };
    host.runChild = [this](std::string_view tail) {
      tails.emplace_back(tail);
      duringChild = Take(machine);
      probeDuringChild = Call(4, 0, 0);
      f1DuringChild = machine.Key(1);
      if (childReceives) {
        Receive(port, "hi");
        EXPECT_EQ(Call(2, 0, static_cast<std::uint8_t>(port)) & 0xFF, 'h');
      }
      return childStatus;
    };
  }
  int Run(std::vector<std::string_view> args) {
    before = Take(machine);
    return RunKeldra(args, drv, host);
  }
  void TestBody() override {}

  Host host;
  std::vector<std::string> out;
  std::vector<std::string> errors;
  std::vector<std::string> tails;
  std::vector<bool> hooks;
  int carriers = 0;
  bool carrierOpens = true;
  bool childReceives = true;
  int childStatus = kExitDone;  // what the terminal ends with
  int port = 0;
  Snapshot before, duringChild;
  std::uint16_t probeDuringChild = 0;
  pc98::KeyBlock f1DuringChild{};
};

const std::vector<std::string> Banner() { return {std::string(kBannerLine), std::string(kCreditLine)}; }
std::vector<std::string> BannerAnd(std::string_view line) {
  auto lines = Banner();
  lines.emplace_back(line);
  return lines;
}

TEST(Keldra, RefusalsWriteTheirMessageAndInstallNothing) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    int code;
    std::string_view message;
    std::string error;  // how standard error's line begins
  };
  const Case cases[] = {
      {"no argument", {}, kExitBadArgument, kNoRate, "no baud rate: give one of 38400 "},
      {"rate not in the list", {"9601"}, kExitBadArgument, kBadRate,
       "\"9601\" is not a baud rate: give one of 38400 "},
      {"rate with a blank", {"9600 "}, kExitBadArgument, kBadRate, "\"9600 \" is not a baud rate"},
      {"empty rate", {""}, kExitBadArgument, kBadRate, "\"\" is not a baud rate"},
  };
  for (const Case& c : cases) {
    KeldraRun run;
    EXPECT_EQ(run.Run(c.args), c.code) << c.name;
    EXPECT_EQ(run.out, BannerAnd(c.message)) << c.name;
    ASSERT_EQ(run.errors.size(), 1u) << c.name;
    EXPECT_EQ(run.errors[0].rfind(c.error, 0), 0u) << run.errors[0];
    EXPECT_TRUE(run.tails.empty()) << c.name;
    EXPECT_EQ(run.carriers, 0) << c.name;
    EXPECT_EQ(Take(run.machine), run.before) << c.name;
  }
}

TEST(Keldra, AnInstalledServiceEndsTheSecondCopyWithCodeOne) {
  KeldraRun run;
  run.machine.SetVector(0x14, run.machine.InstallCode(0x3000, [](pc98::Registers& r) {
    if (r.Ah() == 4 && r.dx == 0) r.ax = 0xAA55;
  }));
  EXPECT_EQ(run.Run({"9600"}), kExitInstalled);
  EXPECT_EQ(run.out, BannerAnd(kAlreadyInstalled));
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_NE(run.errors[0].find("installed already"), std::string::npos);
  EXPECT_TRUE(run.tails.empty());
}

TEST(Keldra, PortTextAndTheCommandTail) {
  struct Case {
    std::vector<std::string_view> args;
    std::string tail;
    int port;
  };
  const Case cases[] = {
      {{"9600"}, " /c VEXAL 1 -KELDRA", 0},
      {{"9600", "1"}, " /c VEXAL 1 -KELDRA", 0},
      {{"9600", "2"}, " /c VEXAL 2 -KELDRA", 1},
      {{"2400", "3"}, " /c VEXAL 3 -KELDRA", 2},
      {{"9600", "4"}, " /c VEXAL 1 -KELDRA", 0},
      {{"9600", ""}, " /c VEXAL 1 -KELDRA", 0},
      {{"9600", "2x"}, " /c VEXAL 1 -KELDRA", 0},
  };
  for (const Case& c : cases) {
    KeldraRun run;
    run.port = c.port;
    EXPECT_EQ(run.Run(c.args), kExitDone);
    ASSERT_EQ(run.tails.size(), 1u);
    EXPECT_EQ(run.tails[0], c.tail);
    EXPECT_EQ(run.drv.usart.InstalledPort(), c.port);
    EXPECT_EQ(run.out, BannerAnd(kInstalled));
    EXPECT_EQ(run.hooks, (std::vector<bool>{true, false}));
  }
}

TEST(Keldra, InstalledWhileTheChildRunsAndEverythingAsItWasAfterwards) {
  KeldraRun run;
  EXPECT_EQ(run.Run({"9600"}), kExitDone);
  EXPECT_EQ(run.probeDuringChild, 0xAA55);
  EXPECT_EQ(run.duringChild.vectors[0x14], run.drv.service.Entry());
  EXPECT_NE(run.duringChild.vectors[0x0C], run.before.vectors[0x0C]);
  EXPECT_EQ(run.duringChild.masterMask & 0x10, 0);  // IR4 open
  EXPECT_EQ(run.f1DuringChild[0], 0xFE);
  EXPECT_EQ(run.machine.Timer().CounterState(2).count, 16);
  // After the end: vectors and keys back; the port's line masked again.
  const Snapshot after = Take(run.machine);
  EXPECT_EQ(after.vectors, run.before.vectors);
  EXPECT_EQ(after.keys, run.before.keys);
  EXPECT_EQ(after.masterMask, run.before.masterMask | 0x10);
}

TEST(Keldra, EightMhzSeriesTakesTableB) {
  struct Case {
    std::string_view rate;
    std::uint16_t count;
  };
  for (const Case c : {Case{"9600", 13}, Case{"75", 1664}, Case{"38400", 0}, Case{"19200", 0}}) {
    KeldraRun run(pc98::MachineSettings{.eightMhzSeries = true});
    run.childReceives = false;
    EXPECT_EQ(run.Run({c.rate}), kExitDone);
    EXPECT_EQ(run.machine.Timer().CounterState(2).count, c.count) << c.rate;
  }
}

TEST(Keldra, BoardPortTakesTheRateIndex) {
  KeldraRun run;
  run.port = 1;
  EXPECT_EQ(run.Run({"1200", "2"}), kExitDone);
  EXPECT_EQ(run.lines[1].rates.back(), 1200u);
}

TEST(Keldra, CarrierInterruptLineOrConfigurationThatCannotBeHadInstallsNothing) {
  {
    // The host has said which file is missing.
    KeldraRun run;
    run.host.configFound = [] { return false; };
    EXPECT_EQ(run.Run({"9600"}), kExitNoConfig);
    EXPECT_EQ(run.out, Banner());
    EXPECT_EQ(run.carriers, 0);
    EXPECT_TRUE(run.tails.empty());
    EXPECT_EQ(Take(run.machine), run.before);
  }
  {
    KeldraRun run;
    run.carrierOpens = false;
    EXPECT_EQ(run.Run({"9600"}), kExitBadArgument);
    EXPECT_EQ(run.out, BannerAnd(kNoCarrier));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("socket"), std::string::npos);
    EXPECT_EQ(Take(run.machine), run.before);
  }
  {
    KeldraRun run(pc98::MachineSettings{.board2LineIndex = 7});
    EXPECT_EQ(run.Run({"9600", "3"}), kExitBadArgument);
    EXPECT_EQ(run.out, BannerAnd(kNoInterruptLine));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].rfind("port 3: ", 0), 0u) << run.errors[0];
    EXPECT_EQ(run.carriers, 0);
    EXPECT_EQ(Take(run.machine), run.before);
  }
}

// keldra ends with what the terminal ended with, after its restore.
TEST(Keldra, EndsWithTheTerminalsStatus) {
  for (int status : {0, 7, 255, kSignalExitBase + 9, kExitNotStarted}) {
    SCOPED_TRACE(status);
    KeldraRun run;
    run.childStatus = status;
    EXPECT_EQ(run.Run({"9600"}), status);
    EXPECT_EQ(Take(run.machine).vectors, run.before.vectors);
  }
}

TEST(Keldra, AChildThatDoesNotStartStillRestoresEverything) {
  KeldraRun run;
  run.host.runChild = [](std::string_view) { return kExitNotStarted; };
  EXPECT_EQ(run.Run({"4800"}), kExitNotStarted);
  const Snapshot after = Take(run.machine);
  EXPECT_EQ(after.vectors, run.before.vectors);
  EXPECT_EQ(after.keys, run.before.keys);
}

}  // namespace
}  // namespace driver
