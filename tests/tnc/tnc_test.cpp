#include "tnc/tnc.h"

#include <gtest/gtest.h>

#include <string>

#include "tnc/tnc_fixture.h"

namespace tnc {
namespace {

using tests::Bytes;
using tests::TncFixture;

TEST(TncCommands, AnswersAsTheManualsWriteThem) {
  struct Case {
    const char* typed;
    const char* answer;  // the line before the next prompt
  };
  const Case cases[] = {
      {"MYCALL N0CALL", "MYCALL was NOCALL"},
      {"my n0call-5", "MYCALL was NOCALL"},
      {"MYcall", "MYCALL NOCALL"},
      {"M N0CALL", "EH?"},
      {"MYCALL TOOLONGCALL", "EH?"},
      {"ECHO OFF", "ECHO was ON"},
      {"e off", "ECHO was ON"},
      {"ECHO MAYBE", "EH?"},
      {"CP ON", "CPACTIME was OFF"},
      {"cpactime on", "CPACTIME was OFF"},
      {"CMD 3", "CMDTIME was 1"},
      {"CM 3", "EH?"},
      {"PACL 64", "PACLEN was 128"},
      {"PAC 64", "EH?"},
      {"PACLEN 256", "EH?"},
      {"PACT AFTER 5", "PACTIME was AFTER 2"},
      {"PACTIME EVERY 3", "PACTIME was AFTER 2"},
      {"KISS ON", "KISS was OFF"},
      {"KI ON", "EH?"},
      {"XYZZY", "EH?"},
      {"D", "Not while disconnected"},
      {"C", "Link state is: DISCONNECTED"},
  };
  for (const Case& c : cases) {
    TncFixture f;
    f.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(f.Host(), std::string(c.typed) + "\r\n" + c.answer + "\r\ncmd:") << c.typed;
  }
}

TEST(TncCommands, ChangesTakeEffectAndAreLogged) {
  TncFixture f;
  f.Type("pacl 0\rDISP\r");
  const std::string shown = f.Host();
  EXPECT_NE(shown.find("PACLEN 0\r\n"), std::string::npos) << shown;
  EXPECT_EQ(f.tnc.PacLen(), 256u);
  f.Type("mycall n0call\r");
  EXPECT_TRUE(f.Logged("cmd MYCALL N0CALL"));
  EXPECT_EQ(f.tnc.Params().myCall, std::string_view("N0CALL"));
  f.Type("nonsense here\r");
  EXPECT_TRUE(f.Logged("cmd? NONSENSE HERE"));
}

TEST(TncCommandMode, PromptsAfterCtrlCEmptyLineAndEachCommand) {
  TncFixture f;
  f.Type("\r");
  EXPECT_EQ(f.Host(), "\r\ncmd:");
  f.Type("ECH\003");
  EXPECT_EQ(f.Host(), "ECH\r\ncmd:");
  f.Type("\r");  // the Ctrl-C threw the line away
  EXPECT_EQ(f.Host(), "\r\ncmd:");
}

TEST(TncCommandMode, AutoLfOffEndsLinesWithCrAlone) {
  TncFixture f;
  f.Type("AUTOLF OFF\r");
  EXPECT_EQ(f.Host(), "AUTOLF OFF\r\nAUTOLF was ON\rcmd:");
  f.Type("au\r");
  EXPECT_EQ(f.Host(), "au\rAUTOLF OFF\rcmd:");
  f.Type("C REMOTE\r");
  f.Host();
  f.Accept();
  EXPECT_EQ(f.Host(), "\r*** CONNECTED to REMOTE\r");
  f.StationSends("one\rtwo\r");
  EXPECT_EQ(f.Host(), "one\rtwo\r");
}

// A TNC-2 with AUTOLF on adds a LF after every CR it sends to the terminal,
// the station's lines included; transparent mode passes the bytes as sent.
TEST(TncCommandMode, AutoLfFollowsEveryCrOutsideTransparentMode) {
  TncFixture f;
  f.Type("C REMOTE\r");
  f.Host();
  f.Accept();
  EXPECT_EQ(f.Host(), "\r\n*** CONNECTED to REMOTE\r\n");
  f.StationSends("one\rtwo\r\n");
  EXPECT_EQ(f.Host(), "one\r\ntwo\r\n\n");
  f.Type("\x03TRANS\r");
  f.Host();
  f.StationSends("one\rtwo\r");
  EXPECT_EQ(f.Host(), "one\rtwo\r");
}

TEST(TncCommandMode, EchoAndLineEditing) {
  TncFixture f;
  f.Type("ECHX\bO OFF\r");
  EXPECT_EQ(f.Host(), "ECHX\b \bO OFF\r\nECHO was ON\r\ncmd:");
  f.Type("ECHO ON\r");  // nothing echoed now, the answer still comes
  EXPECT_EQ(f.Host(), "ECHO was OFF\r\ncmd:");
}

TEST(TncModes, ConverseAndTransparentByNameAndLetter) {
  const std::pair<const char*, TncMode> cases[] = {
      {"CONV\r", TncMode::kConverse}, {"k\r", TncMode::kConverse},
      {"TRANS\r", TncMode::kTransparent}, {"t\r", TncMode::kTransparent},
      {"CONVERSE\r", TncMode::kCommand},  // longer than the name: not a command
  };
  for (const auto& [typed, mode] : cases) {
    TncFixture f;
    f.Type(typed);
    EXPECT_EQ(f.tnc.Mode(), mode) << typed;
  }
}

TEST(TncLink, ConnectConverseAndDisconnect) {
  TncFixture f;
  f.Type("C remote\r");
  EXPECT_EQ(f.connects, "REMOTE");
  f.Host();
  f.Accept();
  EXPECT_EQ(f.Host(), "\r\n*** CONNECTED to REMOTE\r\n");
  EXPECT_EQ(f.tnc.Mode(), TncMode::kConverse);
  f.Type("hello\r");
  EXPECT_EQ(f.sent, "hello\r");
  EXPECT_EQ(f.Host(), "hello\r\n");
  f.StationSends("You said: hello\r");
  EXPECT_EQ(f.Host(), "You said: hello\r\n");
  f.Type("\003");
  EXPECT_EQ(f.tnc.Mode(), TncMode::kCommand);
  f.Type("D\r");
  EXPECT_EQ(f.Host(), "\r\ncmd:D\r\n*** DISCONNECTED\r\ncmd:");
  EXPECT_EQ(f.tnc.Link(), LinkState::kDisconnected);
}

TEST(TncLink, UnansweredConnectGivesUp) {
  TncFixture f;
  f.Type("C NOBODY\r");
  f.Host();
  f.Event(RadioEventKind::kRetryExceeded, "NOBODY");
  EXPECT_EQ(f.Host(), "\r\n*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:");
}

TEST(TncLink, StationDroppingTheLinkEndsConverse) {
  TncFixture f;
  f.Type("C REMOTE\r");
  f.Accept();
  f.Host();
  f.Event(RadioEventKind::kDisconnected);
  EXPECT_EQ(f.Host(), "\r\n*** DISCONNECTED\r\ncmd:");
  EXPECT_EQ(f.tnc.Mode(), TncMode::kCommand);
}

TEST(TncTransparent, EveryByteValuePassesBothWaysUnchanged) {
  TncFixture f;
  f.ConnectAndTransparent();
  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  f.Wait(2000);  // quiet first, so that the Ctrl-C in the data could be an escape
  f.Type(all + all);
  f.Wait(2000);
  EXPECT_EQ(f.sent, all + all);
  EXPECT_EQ(f.Host(), "");  // no echo
  f.StationSends(all);
  EXPECT_EQ(f.Host(), all);
  EXPECT_EQ(f.tnc.Mode(), TncMode::kTransparent);
}

TEST(TncTransparent, PacketsCutByPaclenAndPactime) {
  TncFixture f;
  f.ConnectAndTransparent();
  f.Type(std::string(300, 'x'));
  EXPECT_EQ(f.frameSizes, (std::vector<std::size_t>{128, 128}));
  f.Wait(199);  // PACTIME AFTER 2: 200 ms after the last byte
  EXPECT_EQ(f.frameSizes.size(), 2u);
  f.Wait(1);
  EXPECT_EQ(f.frameSizes, (std::vector<std::size_t>{128, 128, 44}));
}

// A host that says its message is whole has it sent at once, cut by PACLEN
// as ever; bytes without the mark still wait for PACTIME, and the mark means
// nothing outside transparent mode or to Ctrl-C held as a possible escape.
TEST(TncTransparent, AWholeMessageGoesAtTheMarkWithoutWaitingForPactime) {
  TncFixture f;
  f.ConnectAndTransparent();
  f.Type(std::string(300, 'x'));
  f.tnc.EndOfMessage(f.now);
  f.Run();
  EXPECT_EQ(f.frameSizes, (std::vector<std::size_t>{128, 128, 44}));
  f.tnc.EndOfMessage(f.now);  // nothing held: no empty frame
  f.Run();
  EXPECT_EQ(f.frameSizes.size(), 3u);
  f.Type("ab");
  f.Wait(199);
  EXPECT_EQ(f.frameSizes.size(), 3u);
  f.Wait(1);
  EXPECT_EQ(f.sent, std::string(300, 'x') + "ab");

  f.Wait(1000);  // quiet: a Ctrl-C now may begin the escape
  f.Type("\003");
  f.tnc.EndOfMessage(f.now);
  f.Run();
  EXPECT_EQ(f.frameSizes.size(), 4u);
  f.Wait(1000);  // no more came within CMDTIME: it was data
  EXPECT_EQ(f.frameSizes.size(), 5u);
  EXPECT_EQ(f.tnc.Mode(), TncMode::kTransparent);

  TncFixture converse;
  converse.Type("C REMOTE\r");
  converse.Accept();
  converse.Type("hello");
  converse.tnc.EndOfMessage(converse.now);
  converse.Wait(5000);
  EXPECT_EQ(converse.sent, "");  // a typed line goes at its CR
  converse.Type("\r");
  EXPECT_EQ(converse.sent, "hello\r");
}

TEST(TncTransparent, HostDataFlowsWhileTheHostIsNotReading) {
  TncFixture f;
  f.ConnectAndTransparent();
  RadioEvent data;
  data.kind = RadioEventKind::kData;
  data.info.length = 200;
  while (f.tnc.FromRadio(data, f.now)) {
  }
  // The TNC's output is full; what the host sends still goes out.
  f.Type(std::string(1000, 'u'));
  f.Wait(1000);
  EXPECT_EQ(f.sent, std::string(1000, 'u'));
}

// The escape from transparent mode on the TNC's own clock: three Ctrl-C,
// each within CMDTIME of the one before, after CMDTIME of quiet; the prompt
// after a further CMDTIME of quiet. Ctrl-C that fail the rules are data.
TEST(TncTransparent, ThreeCtrlCGuardRules) {
  struct Step {
    std::uint64_t waitMs;
    const char* bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool commandMode;
    const char* data;  // what reached the station
  };
  const Case cases[] = {
      {"escape", {{1000, "\003"}, {100, "\003"}, {900, "\003"}, {1000, ""}}, true, ""},
      {"all at once", {{1000, "\003\003\003"}, {1000, ""}}, true, ""},
      {"no quiet before", {{1000, "a"}, {999, "\003\003\003"}, {2000, ""}}, false, "a\003\003\003"},
      {"gap too long", {{1000, "\003"}, {1000, "\003"}, {100, "\003"}, {2000, ""}},
       false, "\003\003\003"},
      {"data after the third", {{1000, "\003\003\003"}, {999, "b"}, {2000, ""}},
       false, "\003\003\003b"},
      {"two then quiet", {{1000, "\003\003"}, {3000, ""}}, false, "\003\003"},
      {"four", {{1000, "\003\003\003\003"}, {3000, ""}}, false, "\003\003\003\003"},
      {"data then escape", {{0, "xy"}, {1000, "\003\003\003"}, {1000, ""}}, true, "xy"},
  };
  for (const Case& c : cases) {
    TncFixture f;
    f.ConnectAndTransparent();
    for (const Step& s : c.steps) {
      f.Wait(s.waitMs);
      f.Type(s.bytes);
    }
    EXPECT_EQ(f.tnc.Mode() == TncMode::kCommand, c.commandMode) << c.name;
    EXPECT_EQ(f.sent, c.data) << c.name;
    EXPECT_EQ(f.Host(), c.commandMode ? "\r\ncmd:" : "") << c.name;
  }
}

TEST(TncTransparent, NoPromptBeforeTheQuietAfterTheEscape) {
  TncFixture f;
  f.ConnectAndTransparent();
  f.Wait(1000);
  f.Type("\003\003\003");
  f.Wait(999);
  EXPECT_EQ(f.tnc.Mode(), TncMode::kTransparent);
  EXPECT_EQ(f.Host(), "");
  f.Wait(1);
  EXPECT_EQ(f.Host(), "\r\ncmd:");
}

TEST(TncKiss, FromRestartUntilTheExitFrame) {
  TncFixture f;
  f.Type("KISS ON\r");
  EXPECT_EQ(f.tnc.Mode(), TncMode::kCommand);
  f.Type("RESTART\r");
  EXPECT_EQ(f.tnc.Mode(), TncMode::kKiss);
  f.Host();
  f.Type(Bytes({0xC0, 0x00, 'a', 0xDB, 0xDC, 'b', 0xC0}));
  EXPECT_TRUE(f.Logged("kiss-frame 3"));
  f.Type(Bytes({0xC0, 0xFF, 0xC0}));
  EXPECT_TRUE(f.Logged("kiss-exit"));
  EXPECT_EQ(f.tnc.Mode(), TncMode::kCommand);
  EXPECT_EQ(f.Host(), "\r\ncmd:");
  EXPECT_FALSE(f.tnc.Params().kiss);  // the next restart is an ordinary one
}

TEST(TncKiss, FramesBothWays) {
  TncFixture f;
  f.Type("KISS ON\rRESTART\r");
  f.Host();
  f.Type(Bytes({0xC0, 0x00, 'a', 0xDB, 0xDC, 'b', 0xC0}));
  EXPECT_EQ(f.sent, Bytes({'a', 0xC0, 'b'}));
  f.StationSends(Bytes({'x', 0xC0, 0xDB}));
  EXPECT_EQ(f.Host(), Bytes({0xC0, 0x00, 'x', 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}));
}

TEST(TncKiss, ExitFrameOutsideKissIsNoText) {
  TncFixture f;
  f.Type(Bytes({0xC0, 0xFF, 0xC0}) + "\r");
  EXPECT_TRUE(f.Logged("kiss-exit"));
  EXPECT_EQ(f.Host(), "\r\ncmd:");
}

TEST(TncBreak, CallsCommandModeFromEveryMode) {
  for (const char* enter : {"CONV\r", "TRANS\r", "KISS ON\rRESTART\r"}) {
    TncFixture f;
    f.Type(enter);
    f.Host();
    f.tnc.Break(f.now);
    EXPECT_EQ(f.tnc.Mode(), TncMode::kCommand) << enter;
    EXPECT_EQ(f.Host(), "\r\ncmd:") << enter;
    EXPECT_TRUE(f.Logged("break"));
  }
}

TEST(TncBreak, RtsPulseIsABreakButAHoldAfterOutputIsNot) {
  TncFixture conv;
  conv.Type("CONV\r");
  conv.tnc.SetRts(false, conv.now);
  conv.tnc.SetRts(true, conv.now + 10);
  EXPECT_EQ(conv.tnc.Mode(), TncMode::kCommand);

  // In transparent mode: a pulse right after received data holds it...
  TncFixture f;
  f.ConnectAndTransparent();
  f.StationSends("data");
  f.tnc.SetRts(false, f.now);
  f.tnc.SetRts(true, f.now + 10);
  EXPECT_EQ(f.tnc.Mode(), TncMode::kTransparent);
  // ... after a quiet line it is the host's break.
  f.Wait(1000);
  f.tnc.SetRts(false, f.now);
  f.tnc.SetRts(true, f.now + 10);
  EXPECT_EQ(f.tnc.Mode(), TncMode::kCommand);

  // A long inactive RTS is a hold, never a break.
  TncFixture g;
  g.Type("CONV\r");
  g.tnc.SetRts(false, g.now);
  g.tnc.SetRts(true, g.now + Tnc::kRtsPulseMax + 1);
  EXPECT_EQ(g.tnc.Mode(), TncMode::kConverse);
}

// The link's parameters: set, answered with the old value, refused out of
// range, and each change handed to the radio side.
TEST(TncParameters, LinkParametersAreSetAnsweredAndPassedOn) {
  struct Case {
    const char* typed;
    const char* answer;
    bool passedOn;
  };
  const Case cases[] = {
      {"MAXFRAME 7", "MAXFRAME was 4", true},
      {"MAX 0", "EH?", false},
      {"MAXFRAME 127", "MAXFRAME was 4", true},
      {"MAXFRAME 128", "EH?", false},
      {"HBAUD 9600", "HBAUD was 1200", true},
      {"AX25V22 OFF", "AX25V22 was ON", true},
      {"MCON ON", "MCON was OFF", false},
      {"FRACK 15", "FRACK was 3", true},
      {"FR 0", "EH?", false},
      {"RETRY 0", "RETRY was 10", true},
      {"RET 16", "EH?", false},
      {"RESPTIME 255", "RESPTIME was 5", true},
      {"CHECK 0", "CHECK was 30", true},
      {"TXDELAY 120", "TXDELAY was 30", true},
      {"TX 121", "EH?", false},
      {"PERSIST 255", "PERSIST was 63", true},
      {"SLOTTIME 250", "SLOTTIME was 10", true},
      {"SL 251", "EH?", false},
      {"MYCALL W1AW-15", "MYCALL was NOCALL", true},
      {"MY W1AW-16", "EH?", false},
      {"MY TOOLONG1", "EH?", false},
      {"UNPROTO BEACON V RELAY,WIDE2-2", "UNPROTO was CQ", true},
      {"U CQ VIA", "EH?", false},
      {"MONITOR ON", "MONITOR was OFF", false},
      {"M", "MONITOR OFF", false},
      {"MAXFRAME", "MAXFRAME 4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TncFixture f;
    f.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(f.Host(), std::string(c.typed) + "\r\n" + c.answer + "\r\ncmd:");
    const bool passed = !f.requests.empty() &&
                        f.requests.back().kind == RadioRequestKind::kSetParameters;
    EXPECT_EQ(passed, c.passedOn);
  }
  TncFixture f;
  f.Type("MAXFRAME 7\rFRACK 15\rRETRY 0\rRESPTIME 255\rCHECK 0\rTXDELAY 120\r"
         "PERSIST 255\rSLOTTIME 250\rMYCALL W1AW-15\rUNPROTO BEACON V RELAY\rPACLEN 0\r");
  // The radio side is given them in the link's units.
  const RadioRequest& r = f.requests.back();
  const ax25::LinkParams& p = r.parameters;
  EXPECT_EQ(p.window, 7);
  EXPECT_EQ(p.frack, 15 * vexal::kMicrosPerSecond);
  EXPECT_EQ(p.retries, 0);
  EXPECT_EQ(p.respTime, 25500 * vexal::kMicrosPerMs);
  EXPECT_EQ(p.check, 0u);
  EXPECT_EQ(p.txDelay, 1200 * vexal::kMicrosPerMs);
  EXPECT_EQ(p.persist, 255);
  EXPECT_EQ(p.slotTime, 2500 * vexal::kMicrosPerMs);
  EXPECT_EQ(p.pacLen, 256u);
  EXPECT_EQ(p.modulo, ax25::Modulo::k128);
  EXPECT_EQ(p.bitRate, 1200u);
  EXPECT_EQ(r.call.View(), "W1AW-15");
  // The defaults, and AX25V22 and HBAUD, as the link takes them.
  TncFixture g;
  g.Type("AX25V22 OFF\rHBAUD 9600\r");
  const ax25::LinkParams& q = g.requests.back().parameters;
  EXPECT_EQ(q.modulo, ax25::Modulo::k8);
  EXPECT_EQ(q.bitRate, 9600u);
  EXPECT_EQ(q.window, 4);
  EXPECT_EQ(q.frack, 3 * vexal::kMicrosPerSecond);
  EXPECT_EQ(q.respTime, 500 * vexal::kMicrosPerMs);
  EXPECT_EQ(q.check, 300 * vexal::kMicrosPerSecond);
  EXPECT_EQ(q.txDelay, 300 * vexal::kMicrosPerMs);
  EXPECT_EQ(q.slotTime, 100 * vexal::kMicrosPerMs);
  EXPECT_EQ(q.pacLen, 128u);
}

TEST(TncParameters, DisplayShowsEveryParameterOfTheTable) {
  TncFixture f;
  f.Type("ECHO OFF\r");
  f.Host();
  f.Type("DISP\r");
  const std::string shown = f.Host();
  std::size_t lines = 0;
  for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, Parameters().size());
  for (const char* line : {"AUTOLF ON\r\n", "ECHO OFF\r\n", "MAXFRAME 4\r\n", "MYCALL NOCALL\r\n",
                           "PACLEN 128\r\n", "PACTIME AFTER 2\r\n", "UNPROTO CQ\r\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line;
  }
}

TEST(TncLink, ConnectTakesADigipeaterPath) {
  struct Case {
    const char* typed;
    const char* call;  // nullptr: refused
    std::vector<std::string> path;
  };
  const Case cases[] = {
      {"C W1AW-1", "W1AW-1", {}},
      {"C W1AW-1 V RELAY", "W1AW-1", {"RELAY"}},
      {"connect w1aw via r1,r2 r3", "W1AW", {"R1", "R2", "R3"}},
      {"C W1AW V A B C D E F G H", "W1AW", {"A", "B", "C", "D", "E", "F", "G", "H"}},
      {"C W1AW V A B C D E F G H I", nullptr, {}},
      {"C W1AW V", nullptr, {}},
      {"C W1AW X RELAY", nullptr, {}},
      {"C W1AW-16", nullptr, {}},
      {"C W1AW V RELAY-X", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TncFixture f;
    f.Type(std::string(c.typed) + "\r");
    const std::string host = f.Host();
    if (c.call == nullptr) {
      EXPECT_NE(host.find("EH?"), std::string::npos);
      EXPECT_EQ(f.tnc.Link(), LinkState::kDisconnected);
      continue;
    }
    ASSERT_FALSE(f.requests.empty());
    const RadioRequest& r = f.requests.back();
    EXPECT_EQ(r.kind, RadioRequestKind::kConnect);
    EXPECT_EQ(r.call.View(), c.call);
    ASSERT_EQ(r.path.count, c.path.size());
    for (std::size_t i = 0; i < c.path.size(); ++i) EXPECT_EQ(r.path.calls[i].View(), c.path[i]);
    EXPECT_EQ(f.tnc.Link(), LinkState::kConnecting);
  }
}

TEST(TncLink, HowALinkEndsIsSaid) {
  struct Case {
    RadioEventKind event;
    const char* said;
  };
  const Case cases[] = {
      {RadioEventKind::kBusy, "\r\n*** W1AW busy\r\n*** DISCONNECTED\r\ncmd:"},
      {RadioEventKind::kRetryExceeded, "\r\n*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:"},
      {RadioEventKind::kDisconnected, "\r\n*** DISCONNECTED\r\ncmd:"},
  };
  for (const Case& c : cases) {
    TncFixture f;
    f.Type("C W1AW\r");
    f.Host();
    f.Event(c.event, "W1AW");
    EXPECT_EQ(f.Host(), c.said);
    EXPECT_EQ(f.tnc.Link(), LinkState::kDisconnected);
  }
}

TEST(TncLink, AnIncomingConnectAndABusyAnswerForASecondCaller) {
  TncFixture f;
  f.Event(RadioEventKind::kIncoming, "W1AW-1");
  EXPECT_EQ(f.Host(), "\r\n*** CONNECTED to W1AW-1\r\n");
  EXPECT_EQ(f.tnc.Mode(), TncMode::kConverse);
  EXPECT_EQ(f.tnc.Link(), LinkState::kConnected);
  f.Event(RadioEventKind::kIncoming, "K1ABC");
  EXPECT_EQ(f.Host(), "");
  ASSERT_FALSE(f.requests.empty());
  EXPECT_EQ(f.requests.back().kind, RadioRequestKind::kRefuseConnect);
  EXPECT_EQ(f.requests.back().call.View(), "K1ABC");
  f.Type("hi\r");
  EXPECT_EQ(f.sent, "hi\r");  // still with the first caller
}

TEST(TncLink, ConverseWhileNotConnectedSendsUnproto) {
  TncFixture f;
  f.Type("UNPROTO BEACON V RELAY\rK\rhello\r");
  ASSERT_FALSE(f.requests.empty());
  const RadioRequest& r = f.requests.back();
  EXPECT_EQ(r.kind, RadioRequestKind::kSendUnproto);
  EXPECT_EQ(r.info.View(), "hello\r");
  EXPECT_EQ(r.call.View(), "BEACON");
  ASSERT_EQ(r.path.count, 1);
  EXPECT_EQ(r.path.calls[0].View(), "RELAY");
  EXPECT_EQ(f.sent, "");
}

TEST(TncMonitor, HeardFramesAreShownInCommandAndConverseModeOnly) {
  HeardFrame ui;
  ui.from.Assign("W1AW");
  ui.to.Assign("CQ");
  ui.path.calls[0].Assign("RELAY");
  ui.path.calls[1].Assign("WIDE2-1");
  ui.path.repeated[0] = true;
  ui.path.count = 2;
  ui.info.length = 6;
  std::copy_n("hello\r", 6, ui.info.bytes.data());
  HeardFrame sabm;
  sabm.from.Assign("W1AW");
  sabm.to.Assign("N0CALL");
  sabm.control.Assign("SABM");
  struct Case {
    const char* setUp;
    const HeardFrame* frame;
    const char* shown;
  };
  const Case cases[] = {
      {"MONITOR ON\r", &ui, "W1AW>CQ,RELAY*,WIDE2-1: hello\r\n"},
      {"MONITOR ON\rAUTOLF OFF\r", &ui, "W1AW>CQ,RELAY*,WIDE2-1: hello\r"},
      {"MONITOR ON\r", &sabm, "W1AW>N0CALL <SABM>\r\n"},
      {"MONITOR ON\rK\r", &ui, "W1AW>CQ,RELAY*,WIDE2-1: hello\r\n"},
      {"MONITOR ON\rTRANS\r", &ui, ""},
      {"", &ui, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setUp);
    TncFixture f;
    f.Type(c.setUp);
    f.Host();
    RadioEvent e;
    e.kind = RadioEventKind::kHeard;
    e.heard = *c.frame;
    ASSERT_TRUE(f.tnc.FromRadio(e, f.now));
    EXPECT_EQ(f.Host(), c.shown);
  }
}

// While connected, the connection's own frames stay out of the monitor
// unless MCON is on; other stations' frames are shown either way.
TEST(TncMonitor, OwnConnectionsFramesOnlyWithMcon) {
  HeardFrame own;
  own.from.Assign("REMOTE");
  own.to.Assign("NOCALL");
  own.control.Assign("RR");
  HeardFrame other;
  other.from.Assign("W1AW");
  other.to.Assign("NOCALL-1");
  other.control.Assign("RR");
  struct Case {
    const char* setUp;
    const HeardFrame* frame;
    const char* shown;
  };
  const Case cases[] = {
      {"MONITOR ON\r", &own, ""},
      {"MONITOR ON\r", &other, "W1AW>NOCALL-1 <RR>\r\n"},
      {"MONITOR ON\rMCON ON\r", &own, "REMOTE>NOCALL <RR>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setUp);
    TncFixture f;
    f.Type(c.setUp);
    f.Type("C REMOTE\r");
    f.Accept();
    f.Type("\x03");
    f.Host();
    RadioEvent e;
    e.kind = RadioEventKind::kHeard;
    e.heard = *c.frame;
    ASSERT_TRUE(f.tnc.FromRadio(e, f.now));
    EXPECT_EQ(f.Host(), c.shown);
  }
}

// A link that starts again after a protocol error says so; it stays up.
TEST(TncLink, LinkResetIsShown) {
  TncFixture f;
  f.Type("C REMOTE\r");
  f.Accept();
  f.Host();
  f.Event(RadioEventKind::kLinkReset);
  EXPECT_EQ(f.Host(), "\r\n*** link reset\r\n");
  EXPECT_EQ(f.tnc.Link(), LinkState::kConnected);
}

}  // namespace
}  // namespace tnc
