#include "platform/crtx/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/crtx/console.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"

namespace crtx {
namespace {

struct SequenceCase {
  const char* form;
  std::string_view bytes;
  int key;
};

// Real sequences of xterm, VT220 and the Linux console.
const SequenceCase kSequences[] = {
    {"CSI up", "\x1b[A", kKeyUp},
    {"CSI down", "\x1b[B", kKeyDown},
    {"CSI right", "\x1b[C", kKeyRight},
    {"CSI left", "\x1b[D", kKeyLeft},
    {"SS3 up", "\x1bOA", kKeyUp},
    {"SS3 down", "\x1bOB", kKeyDown},
    {"SS3 right", "\x1bOC", kKeyRight},
    {"SS3 left", "\x1bOD", kKeyLeft},
    {"ctrl up keeps the arrow", "\x1b[1;5A", kKeyUp},
    {"CSI home", "\x1b[H", kKeyHomeClr},
    {"VT220 home", "\x1b[1~", kKeyHomeClr},
    {"rxvt home", "\x1b[7~", kKeyHomeClr},
    {"SS3 home", "\x1bOH", kKeyHomeClr},
    {"shift home", "\x1b[1;2H", kKeyShiftHomeClr},
    {"insert", "\x1b[2~", kKeyIns},
    {"delete", "\x1b[3~", kKeyDel},
    {"page up", "\x1b[5~", kKeyRollUp},
    {"page down", "\x1b[6~", kKeyRollDown},
    {"SS3 F1", "\x1bOP", kKeyF1},
    {"SS3 F4", "\x1bOS", kKeyF1 + 3},
    {"VT220 F1", "\x1b[11~", kKeyF1},
    {"VT220 F4", "\x1b[14~", kKeyF1 + 3},
    {"Linux F1", "\x1b[[A", kKeyF1},
    {"Linux F5", "\x1b[[E", kKeyF1 + 4},
    {"F5", "\x1b[15~", kKeyF1 + 4},
    {"F6", "\x1b[17~", kKeyF1 + 5},
    {"F8", "\x1b[19~", kKeyF1 + 7},
    {"F10", "\x1b[21~", kKeyF1 + 9},
    {"xterm shift F1", "\x1b[1;2P", kKeyShiftF1},
    {"xterm shift F4", "\x1b[1;2S", kKeyShiftF1 + 3},
    {"old xterm shift F1", "\x1bO2P", kKeyShiftF1},
    {"xterm shift F5", "\x1b[15;2~", kKeyShiftF1 + 4},
    {"xterm shift F10", "\x1b[21;2~", kKeyShiftF1 + 9},
    {"ctrl shift F6", "\x1b[17;6~", kKeyShiftF1 + 5},
    {"alt F6 is F6", "\x1b[17;3~", kKeyF1 + 5},
    {"Linux shift F1", "\x1b[23~", kKeyShiftF1},
    {"Linux shift F4", "\x1b[26~", kKeyShiftF1 + 3},
    {"Linux shift F5", "\x1b[28~", kKeyShiftF1 + 4},
    {"Linux shift F6", "\x1b[29~", kKeyShiftF1 + 5},
    {"Linux shift F7", "\x1b[31~", kKeyShiftF1 + 6},
    {"Linux shift F10", "\x1b[34~", kKeyShiftF1 + 9},
    {"CSI end", "\x1b[F", kKeyNone},
    {"VT220 end", "\x1b[4~", kKeyNone},
    {"rxvt end", "\x1b[8~", kKeyNone},
};

// Each key types a text of its own, so the table shows which key was read.
KeyTable NumberedKeys() {
  KeyTable table{};
  for (int key = 1; key <= kKeyCount; ++key) {
    table[static_cast<std::size_t>(key - 1)].Assign("<" + std::to_string(key) + ">");
  }
  return table;
}

std::string ReadAll(Console& console) {
  std::string got;
  while (console.KeyAvailable()) got.push_back(static_cast<char>(console.KeyRead()));
  return got;
}

TEST(KeyDecoder, SequencesGiveTheirKeysAndTheKeysTheirDefinitions) {
  for (const auto& c : kSequences) {
    SCOPED_TRACE(c.form);
    auto body = reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + 1;
    EXPECT_EQ(KeyNumberOfSequence(body, c.bytes.size() - 1), c.key);

    dos::FakeClock clock;
    FakeConsoleDevice device(clock);
    ExitRoutine exitRoutine;
    Console console(device, clock, exitRoutine);
    console.SetKeyTable(NumberedKeys());
    device.Type(c.bytes);
    std::string expected = c.key == kKeyNone ? "" : "<" + std::to_string(c.key) + ">";
    EXPECT_EQ(ReadAll(console), expected);
    EXPECT_EQ(clock.MonotonicMs(), 0u) << "a complete sequence is not waited on";
  }
}

TEST(KeyDecoder, DefaultTableTypesTheTerminalsReviewKeys) {
  struct {
    std::string_view bytes;
    std::string_view typed;
  } const cases[] = {
      {"\x1b[A", "\x05"}, {"\x1bOD", "\x13"}, {"\x1b[C", "\x04"},  {"\x1b[B", "\x18"},
      {"\x1b[5~", "\x17"}, {"\x1b[6~", "\x1a"}, {"\x1bOP", ""},     {"\x1b[2~", ""},
      {"\x1b[23~", ""},    {"\x1b[H", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    dos::FakeClock clock;
    FakeConsoleDevice device(clock);
    ExitRoutine exitRoutine;
    Console console(device, clock, exitRoutine);
    device.Type(c.bytes);
    EXPECT_EQ(ReadAll(console), c.typed);
  }
}

// Sequences no key sends, and ones cut short: every byte arrives as typed.
TEST(KeyDecoder, UnknownAndBrokenSequencesAreDeliveredAsTheirBytes) {
  const std::string_view cases[] = {
      "\x1b[200~",              // bracketed paste start
      "\x1b[?1;2c",             // a device attribute report
      "\x1b[1;2;3A",            // too many parameters
      "\x1b[99~",               // no such key
      "\x1bOx",                 // SS3 with a final no key has
      "\x1b[[Z",                // Linux form out of range
      "\x1b[1\r",               // a control byte cuts the sequence
      "\x1b[12345678901234567890~",  // longer than any key
      "\x1bx",                  // Alt+x
      "\x1b\x7f",
  };
  for (std::string_view bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    dos::FakeClock clock;
    FakeConsoleDevice device(clock);
    ExitRoutine exitRoutine;
    Console console(device, clock, exitRoutine);
    device.Type(bytes);
    EXPECT_EQ(ReadAll(console), bytes);
    EXPECT_LE(clock.MonotonicMs(), kLoneEscMs);
  }
}

TEST(KeyDecoder, SequenceAfterAnotherEscOrBrokenOneStillDecodes) {
  dos::FakeClock clock;
  FakeConsoleDevice device(clock);
  ExitRoutine exitRoutine;
  Console console(device, clock, exitRoutine);
  console.SetKeyTable(NumberedKeys());
  device.Type("\x1b\x1b[A" "\x1b[1\x1b[B" "z");
  EXPECT_EQ(ReadAll(console), "\x1b<25>\x1b[1<28>z");
}

struct TimingCase {
  const char* what;
  std::string_view first;
  std::uint64_t secondAtMs;
  std::string_view second;
  std::string_view typed;
};

// The lone-ESC rule on the fake clock: what follows within 25 ms belongs to
// the ESC; after that the ESC was a key of its own.
TEST(KeyDecoder, LoneEscRuleOnTheClock) {
  const TimingCase cases[] = {
      {"ESC alone", "\x1b", 0, "", "\x1b"},
      {"ESC [ and nothing", "\x1b[", 0, "", "\x1b["},
      {"ESC O and nothing", "\x1bO", 0, "", "\x1bO"},
      {"ESC then a letter in time", "\x1b", 10, "x", "\x1bx"},
      {"ESC then the rest of up in time", "\x1b", 20, "[A", "<25>"},
      {"ESC [ then the rest of F5 in time", "\x1b[", 24, "15~", "<5>"},
      {"ESC then [A too late", "\x1b", 30, "[A", "\x1b[A"},
      {"ESC [ 1 then the end too late", "\x1b[1", 40, "5~", "\x1b[15~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::FakeClock clock;
    FakeConsoleDevice device(clock);
    ExitRoutine exitRoutine;
    Console console(device, clock, exitRoutine);
    console.SetKeyTable(NumberedKeys());
    device.Type(c.first, 0);
    if (!c.second.empty()) device.Type(c.second, c.secondAtMs);
    std::string got;
    while (got.size() < c.typed.size()) got.push_back(static_cast<char>(console.KeyRead()));
    EXPECT_EQ(got, c.typed);
    EXPECT_FALSE(console.KeysBuffered());
    // Never waited on longer than the lone-ESC time after its last byte.
    std::uint64_t last = c.second.empty() ? 0 : c.secondAtMs;
    EXPECT_LE(clock.MonotonicMs(), last + kLoneEscMs);
  }
}

TEST(KeyDecoder, KeyAvailableShowsALoneEscWithoutAWaitLoopOfItsOwn) {
  dos::FakeClock clock;
  FakeConsoleDevice device(clock);
  ExitRoutine exitRoutine;
  Console console(device, clock, exitRoutine);
  device.Type("\x1b");
  ASSERT_TRUE(console.KeyAvailable());
  EXPECT_EQ(console.KeyRead(), 27);
  EXPECT_EQ(clock.MonotonicMs(), kLoneEscMs);
  EXPECT_FALSE(console.KeyAvailable());
}

}  // namespace
}  // namespace crtx
