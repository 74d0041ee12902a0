#include "tncsim/tnc.h"

#include <algorithm>
#include <array>

namespace tncsim {

namespace {

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kDel = 0x7F;

// The line end of the TNC's own messages: CR, and with AUTOLF on a LF after
// it. Data from the station gets the same LF after each CR in command and
// converse mode; transparent and KISS mode pass it as it was sent.
constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kNewLineNoLf = "\r";
constexpr std::string_view kPromptText = "cmd:";
constexpr std::string_view kBanner = "tncsim 1.0, a simulated TNC";
constexpr std::string_view kEh = "EH?";
constexpr std::string_view kConnectedTo = "*** CONNECTED to ";
constexpr std::string_view kDisconnected = "*** DISCONNECTED";
constexpr std::string_view kRetryExceeded = "*** retry count exceeded";
constexpr std::string_view kNotWhileDisconnected = "Not while disconnected";
constexpr std::string_view kAlreadyConnected = "Already connected";
constexpr std::string_view kLinkStateIs = "Link state is: ";
constexpr std::string_view kStateConnectedTo = "CONNECTED to ";
constexpr std::string_view kStateConnecting = "CONNECT in progress";
constexpr std::string_view kStateDisconnected = "DISCONNECTED";
constexpr std::string_view kErase = "\b \b";
constexpr std::string_view kOn = "ON";
constexpr std::string_view kOff = "OFF";
constexpr std::string_view kWas = " was ";
constexpr std::string_view kEvery = "EVERY";
constexpr std::string_view kAfter = "AFTER";

// Room a single host byte may need in the host queue (a command's answer,
// DISPLAY being the longest) and in the link queue (a converse line).
constexpr std::size_t kHostRoomPerByte = 1024;
constexpr std::size_t kLinkRoomPerByte = 300;
// Room a frame from the station needs on its way to the host (KISS doubles
// every byte at worst).
constexpr std::size_t kHostRoomPerFrame = 2 * kMaxFrameBytes + 64;
constexpr Micros kTick = 100 * kMicrosPerMs;

enum class Command : std::uint8_t {
  kMyCall, kConnect, kDisconnect, kConverse, kTrans, kCpActime, kCmdTime,
  kPacLen, kPacTime, kKiss, kEcho, kRestart, kDisplay, kAutoLf,
};

// Names as the manuals write them: the capitals are the shortest accepted form.
struct CommandName {
  std::string_view name;
  Command command;
};
constexpr std::array<CommandName, 16> kCommands{{
    {"MYcall", Command::kMyCall},
    {"Connect", Command::kConnect},
    {"Disconnect", Command::kDisconnect},
    {"CONVers", Command::kConverse},
    {"K", Command::kConverse},
    {"TRANS", Command::kTrans},
    {"T", Command::kTrans},
    {"CPactime", Command::kCpActime},
    {"CMDtime", Command::kCmdTime},
    {"PACLen", Command::kPacLen},
    {"PACTime", Command::kPacTime},
    {"KISS", Command::kKiss},
    {"Echo", Command::kEcho},
    {"RESTART", Command::kRestart},
    {"DISPlay", Command::kDisplay},
    {"AUtolf", Command::kAutoLf},
}};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The canonical (all capitals) name of a command, for answers and the log.
std::string_view CanonicalName(Command c) {
  switch (c) {
    case Command::kMyCall: return "MYCALL";
    case Command::kConnect: return "CONNECT";
    case Command::kDisconnect: return "DISCONNECT";
    case Command::kConverse: return "CONVERS";
    case Command::kTrans: return "TRANS";
    case Command::kCpActime: return "CPACTIME";
    case Command::kCmdTime: return "CMDTIME";
    case Command::kPacLen: return "PACLEN";
    case Command::kPacTime: return "PACTIME";
    case Command::kKiss: return "KISS";
    case Command::kEcho: return "ECHO";
    case Command::kRestart: return "RESTART";
    case Command::kDisplay: return "DISPLAY";
    case Command::kAutoLf: return "AUTOLF";
  }
  return "";
}

bool FindCommand(std::string_view word, Command& out) {
  for (const CommandName& c : kCommands) {
    std::size_t minimum = 0;
    while (minimum < c.name.size() && Upper(c.name[minimum]) == c.name[minimum]) ++minimum;
    if (word.size() < minimum || word.size() > c.name.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < word.size() && match; ++i) {
      match = Upper(word[i]) == Upper(c.name[i]);
    }
    if (match) {
      out = c.command;
      return true;
    }
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  const std::size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest = Trim(rest.substr(end));
  return word;
}

bool ParseOnOff(std::string_view word, bool& out) {
  vexal::Text<8> w{word};
  w = w.Upper();
  if (w == kOn) {
    out = true;
  } else if (w == kOff) {
    out = false;
  } else {
    return false;
  }
  return true;
}

bool ParseNumber(std::string_view word, std::uint32_t maximum, std::uint32_t& out) {
  if (word.empty() || word.size() > 5) return false;
  std::uint32_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > maximum) return false;
  out = v;
  return true;
}

// A call sign: 1 to 6 letters and digits, optionally "-" and an SSID 0..15.
bool ValidCall(std::string_view call) {
  const std::size_t dash = call.find('-');
  const std::string_view base = call.substr(0, dash);
  if (base.empty() || base.size() > 6) return false;
  for (char c : base) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  if (dash == std::string_view::npos) return true;
  std::uint32_t ssid = 0;
  return ParseNumber(call.substr(dash + 1), 15, ssid);
}

using Number = vexal::Text<12>;
Number NumberText(std::uint32_t v) { return Number::FromNumber(static_cast<long>(v)); }

}  // namespace

void Tnc::Say(std::string_view text) {
  for (char c : text) toHost_.Push(static_cast<std::uint8_t>(c));
  if (!text.empty()) lastHostOutput_ = clock_;
}

void Tnc::SayLine(std::string_view text) {
  Say(text);
  NewLine();
}

void Tnc::NewLine() { Say(params_.autoLf ? kNewLine : kNewLineNoLf); }

void Tnc::Prompt() { Say(kPromptText); }

void Tnc::PowerOn(Micros now) {
  clock_ = now;
  NewLine();
  SayLine(kBanner);
  if (params_.kiss) {
    EnterMode(TncMode::kKiss, now);
  } else {
    EnterMode(TncMode::kCommand, now);
    Prompt();
  }
}

void Tnc::EnterMode(TncMode mode, Micros now) {
  static constexpr std::array<std::string_view, 4> kModeNames{
      "mode command", "mode converse", "mode transparent", "mode kiss"};
  mode_ = mode;
  line_.Clear();
  kissExitMatched_ = 0;
  escapeCount_ = 0;
  lastHostByte_ = now;
  kiss_.Reset();
  log_.Write(kModeNames[static_cast<std::size_t>(mode)]);
}

bool Tnc::FromHost(std::uint8_t b, Micros now) {
  clock_ = std::max(clock_, now);
  // Only the typing modes answer the host; in the others a host that is not
  // reading must not stop what it sends.
  const bool answers = mode_ == TncMode::kCommand || mode_ == TncMode::kConverse;
  if ((answers && toHost_.Free() < kHostRoomPerByte) || linkOut_.Free() < kLinkRoomPerByte) {
    return false;
  }
  switch (mode_) {
    case TncMode::kCommand: CommandByte(b, now); break;
    case TncMode::kConverse: ConverseByte(b, now); break;
    case TncMode::kTransparent: TransparentByte(b, now); break;
    case TncMode::kKiss: KissByte(b, now); break;
  }
  PumpLink(now);
  return true;
}

// Outside KISS mode the exit frame C0 FF C0 is taken out of the typed text:
// a host that is unsure of the mode sends it, and its bytes are no text.
bool Tnc::KissExitSeen(std::uint8_t b) {
  static constexpr std::array<std::uint8_t, 3> kExit{kFend, kKissReturn, kFend};
  if (b == kExit[kissExitMatched_]) {
    if (++kissExitMatched_ < kExit.size()) return true;
    kissExitMatched_ = 0;
    log_.Write("kiss-exit");
    return true;
  }
  // A partial match was text after all.
  for (std::uint8_t i = 0; i < kissExitMatched_; ++i) {
    if (!line_.Full()) line_.Append(kExit[i]);
  }
  const bool restart = b == kExit[0];
  kissExitMatched_ = restart ? 1 : 0;
  return restart;
}

void Tnc::EraseLast() {
  if (line_.Empty()) return;
  line_.DropLast();
  if (params_.echo) Say(kErase);
}

void Tnc::CommandByte(std::uint8_t b, Micros now) {
  if (KissExitSeen(b)) return;
  switch (b) {
    case kCtrlC:
      line_.Clear();
      NewLine();
      Prompt();
      return;
    case kCr:
      if (params_.echo) NewLine();
      RunCommandLine(now);
      return;
    case kLf:
      return;
    case kBs:
    case kDel:
      EraseLast();
      return;
    default:
      // Command lines are text; other control bytes are not kept.
      if (b < 0x20 || line_.Full()) return;
      line_.Append(b);
      if (params_.echo) toHost_.Push(b);
      lastHostOutput_ = now;
  }
}

void Tnc::ConverseByte(std::uint8_t b, Micros now) {
  if (KissExitSeen(b)) return;
  switch (b) {
    case kCtrlC:
      line_.Clear();
      NewLine();
      EnterMode(TncMode::kCommand, now);
      Prompt();
      return;
    case kCr:
      if (params_.echo) NewLine();
      line_.Append(kCr);
      if (linkState_ == LinkState::kConnected) {
        for (std::size_t i = 0; i < line_.Length(); ++i) QueueForLink(line_[i]);
        PushLinkData();
      } else {
        log_.Write("unproto", line_.First(line_.Length() - 1).View());
      }
      line_.Clear();
      unsent_ = false;
      return;
    case kLf:
      return;
    case kBs:
    case kDel:
      EraseLast();
      return;
    default:
      line_.Append(b);
      if (params_.echo) toHost_.Push(b);
      lastHostOutput_ = now;
      if (!unsent_) firstUnsent_ = now;
      unsent_ = true;
      lastUnsent_ = now;
      // A full line goes out as it stands.
      if (line_.Full() && linkState_ == LinkState::kConnected) {
        for (std::size_t i = 0; i < line_.Length(); ++i) QueueForLink(line_[i]);
        PushLinkData();
        line_.Clear();
        unsent_ = false;
      } else if (line_.Full()) {
        line_.Clear();
      }
  }
}

void Tnc::TransparentByte(std::uint8_t b, Micros now) {
  const Micros guard = params_.cmdTimeSeconds * kMicrosPerSecond;
  if (b == kCtrlC && guard > 0) {
    if (escapeCount_ > 0 && escapeCount_ < 3 && now - lastEscape_ < guard) {
      ++escapeCount_;
      lastEscape_ = lastHostByte_ = now;
      return;
    }
    // Anything held so far was data after all; this one may start a sequence.
    FlushEscapeAsData();
    if (now - lastHostByte_ >= guard) {
      escapeCount_ = 1;
      lastEscape_ = lastHostByte_ = now;
      return;
    }
  } else {
    FlushEscapeAsData();
  }
  lastHostByte_ = now;
  if (linkState_ != LinkState::kConnected) return;  // nowhere to go
  QueueForLink(b);
  if (!unsent_) firstUnsent_ = now;
  unsent_ = true;
  lastUnsent_ = now;
}

void Tnc::FlushEscapeAsData() {
  const std::uint8_t n = escapeCount_;
  escapeCount_ = 0;
  if (n == 0 || linkState_ != LinkState::kConnected) return;
  for (std::uint8_t i = 0; i < n; ++i) QueueForLink(kCtrlC);
  if (!unsent_) firstUnsent_ = lastEscape_;
  unsent_ = true;
  lastUnsent_ = lastEscape_;
}

void Tnc::KissByte(std::uint8_t b, Micros now) {
  KissDecoder::Frame frame;
  if (!kiss_.Feed(b, frame)) return;
  if (frame.command == kKissReturn) {
    log_.Write("kiss-exit");
    params_.kiss = false;
    EnterMode(TncMode::kCommand, now);
    NewLine();
    Prompt();
    return;
  }
  if ((frame.command & 0x0F) != kKissData) {
    log_.Write("kiss-param", NumberText(frame.command & 0x0F).View());
    return;
  }
  log_.Write("kiss-frame", NumberText(static_cast<std::uint32_t>(frame.length)).View());
  // In KISS mode the TNC is a modem: every frame goes on the air.
  for (std::size_t i = 0; i < frame.length && linkOut_.Free() > 0; ++i) {
    QueueForLink(frame.data[i]);
  }
  PushLinkData();
}

void Tnc::QueueForLink(std::uint8_t b) { linkOut_.Push(b); }

void Tnc::PumpLink(Micros now) {
  std::array<std::uint8_t, kMaxFrameBytes> packet;
  while (link_.up.DataRoom()) {
    std::size_t n = 0;
    if (linkOut_.Size() >= params_.pacLen) {
      n = params_.pacLen;
    } else if (push_ > 0) {
      n = std::min(push_, linkOut_.Size());
    }
    if (n == 0) break;
    linkOut_.Pop(packet.data(), n);
    push_ = push_ > n ? push_ - n : 0;
    link_.up.Send(FrameKind::kData, packet.data(), n, now);
  }
  if (disconnectQueued_ && linkOut_.Empty() && link_.up.FreeFrames() > 0) {
    link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
    disconnectQueued_ = false;
  }
}

void Tnc::Break(Micros now) {
  clock_ = std::max(clock_, now);
  log_.Write("break");
  // What was typed before the break still goes out; held Ctrl-C were the escape.
  escapeCount_ = 0;
  if (mode_ == TncMode::kTransparent) PushLinkData();
  EnterMode(TncMode::kCommand, now);
  NewLine();
  Prompt();
  PumpLink(now);
}

void Tnc::SetRts(bool active, Micros now) {
  clock_ = std::max(clock_, now);
  if (active == rts_) return;
  rts_ = active;
  log_.Write(active ? "rts on" : "rts off");
  if (!active) {
    rtsDown_ = now;
    return;
  }
  if (!rtsBreak_ || now - rtsDown_ > kRtsPulseMax) return;
  // In transparent mode the host also drops RTS for a moment to hold the
  // data it is receiving; a pulse right after output is that hold, not a
  // break. A break comes from a host that has heard nothing for the guard time.
  if (mode_ == TncMode::kTransparent &&
      rtsDown_ - std::min(rtsDown_, lastHostOutput_) <
          params_.cmdTimeSeconds * kMicrosPerSecond) {
    return;
  }
  Break(now);
}

bool Tnc::FromLink(const Frame& frame, Micros now) {
  clock_ = std::max(clock_, now);
  if (toHost_.Free() < kHostRoomPerFrame) return false;
  switch (frame.kind) {
    case FrameKind::kConnectAck:
      if (linkState_ != LinkState::kConnecting) return true;
      linkState_ = LinkState::kConnected;
      connectDeadline_ = kNever;
      log_.Write("connected", peer_.View());
      NewLine();
      Say(kConnectedTo);
      SayLine(peer_.View());
      if (mode_ == TncMode::kCommand) EnterMode(TncMode::kConverse, now);
      return true;
    case FrameKind::kDisconnect:
      if (linkState_ == LinkState::kConnected) LinkDropped(now);
      return true;
    case FrameKind::kConnect:
      return true;  // nobody calls this TNC
    case FrameKind::kData:
      break;
  }
  // In KISS mode every frame heard goes to the host, link or not.
  if (linkState_ != LinkState::kConnected && mode_ != TncMode::kKiss) return true;
  if (mode_ == TncMode::kKiss) {
    std::array<std::uint8_t, 2 * kMaxFrameBytes + 4> framed;
    const std::size_t n =
        KissEncode(kKissData, frame.data.data(), frame.length, framed.data(), framed.size());
    toHost_.Push(framed.data(), n);
  } else if (params_.autoLf && mode_ != TncMode::kTransparent) {
    for (std::size_t i = 0; i < frame.length; ++i) {
      toHost_.Push(frame.data[i]);
      if (frame.data[i] == kCr) toHost_.Push(kLf);
    }
  } else {
    toHost_.Push(frame.data.data(), frame.length);
  }
  if (frame.length > 0) lastHostOutput_ = now;
  return true;
}

void Tnc::LinkDropped(Micros now) {
  linkState_ = LinkState::kDisconnected;
  log_.Write("disconnected", peer_.View());
  linkOut_.Clear();
  push_ = 0;
  unsent_ = false;
  if (mode_ == TncMode::kKiss) return;
  NewLine();
  SayLine(kDisconnected);
  if (mode_ != TncMode::kCommand) EnterMode(TncMode::kCommand, now);
  Prompt();
}

void Tnc::Tick(Micros now) {
  clock_ = std::max(clock_, now);
  const Micros guard = params_.cmdTimeSeconds * kMicrosPerSecond;
  if (mode_ == TncMode::kTransparent && escapeCount_ > 0 && now - lastEscape_ >= guard) {
    if (escapeCount_ == 3) {
      // Three Ctrl-C with quiet before and after: back to command mode.
      log_.Write("transparent-escape");
      PushLinkData();
      EnterMode(TncMode::kCommand, now);
      NewLine();
      Prompt();
    } else {
      FlushEscapeAsData();
    }
  }
  const bool packetTimer = mode_ == TncMode::kTransparent ||
                           (mode_ == TncMode::kConverse && params_.cpActime);
  if (packetTimer && unsent_) {
    const Micros from = params_.pacTimeEvery ? firstUnsent_ : lastUnsent_;
    if (now - from >= params_.pacTimeTicks * kTick) {
      if (mode_ == TncMode::kConverse) {
        for (std::size_t i = 0; i < line_.Length(); ++i) QueueForLink(line_[i]);
        line_.Clear();
      }
      PushLinkData();
      unsent_ = false;
    }
  }
  if (linkState_ == LinkState::kConnecting && now >= connectDeadline_) {
    linkState_ = LinkState::kDisconnected;
    connectDeadline_ = kNever;
    log_.Write("connect-failed", peer_.View());
    NewLine();
    SayLine(kRetryExceeded);
    SayLine(kDisconnected);
    if (mode_ == TncMode::kCommand) Prompt();
  }
  PumpLink(now);
}

Micros Tnc::NextDeadline() const {
  Micros next = connectDeadline_;
  if (mode_ == TncMode::kTransparent && escapeCount_ > 0) {
    next = std::min(next, lastEscape_ + params_.cmdTimeSeconds * kMicrosPerSecond);
  }
  const bool packetTimer = mode_ == TncMode::kTransparent ||
                           (mode_ == TncMode::kConverse && params_.cpActime);
  if (packetTimer && unsent_) {
    const Micros from = params_.pacTimeEvery ? firstUnsent_ : lastUnsent_;
    next = std::min(next, from + params_.pacTimeTicks * kTick);
  }
  return next;
}

void Tnc::RunCommandLine(Micros now) {
  vexal::Text<255> upper = line_.Upper();
  line_.Clear();
  std::string_view rest = upper.View();
  const std::string_view word = NextWord(rest);
  if (word.empty()) {
    Prompt();
    return;
  }
  Command command;
  if (!FindCommand(word, command)) {
    log_.Write("cmd?", upper.View());
    SayLine(kEh);
    Prompt();
    return;
  }
  const std::string_view name = CanonicalName(command);
  {
    vexal::Text<255> entry{name};
    if (!rest.empty()) {
      entry.Append(' ');
      entry.Append(rest);
    }
    log_.Write("cmd", entry.View());
  }

  // Shows a parameter ("ECHO ON") or answers its change ("ECHO was ON").
  auto report = [&](std::string_view old, bool changed) {
    vexal::Text<64> answer{name};
    answer.Append(changed ? kWas : std::string_view(" "));
    answer.Append(old);
    SayLine(answer.View());
  };
  auto onOff = [&](bool& value) {
    const std::string_view old = value ? kOn : kOff;
    if (rest.empty()) return report(old, false);
    bool v = false;
    if (!ParseOnOff(NextWord(rest), v) || !rest.empty()) return SayLine(kEh);
    value = v;
    report(old, true);
  };
  auto number = [&](std::uint32_t& value, std::uint32_t maximum) {
    const Number old = NumberText(value);
    if (rest.empty()) return report(old.View(), false);
    std::uint32_t v = 0;
    if (!ParseNumber(NextWord(rest), maximum, v) || !rest.empty()) return SayLine(kEh);
    value = v;
    report(old.View(), true);
  };

  switch (command) {
    case Command::kMyCall: {
      const vexal::Text<9> old = params_.myCall;
      if (rest.empty()) {
        report(old.View(), false);
        break;
      }
      const std::string_view call = NextWord(rest);
      if (!rest.empty() || !ValidCall(call)) {
        SayLine(kEh);
        break;
      }
      params_.myCall.Assign(call);
      report(old.View(), true);
      break;
    }
    case Command::kConnect:
      if (rest.empty()) {
        vexal::Text<64> state{kLinkStateIs};
        if (linkState_ == LinkState::kConnected) {
          state.Append(kStateConnectedTo);
          state.Append(peer_);
        } else if (linkState_ == LinkState::kConnecting) {
          state.Append(kStateConnecting);
        } else {
          state.Append(kStateDisconnected);
        }
        SayLine(state.View());
        break;
      }
      Connect(NextWord(rest), now);
      break;
    case Command::kDisconnect:
      Disconnect(now);
      break;
    case Command::kConverse:
      EnterMode(TncMode::kConverse, now);
      return;  // no prompt in converse mode
    case Command::kTrans:
      EnterMode(TncMode::kTransparent, now);
      unsent_ = false;
      return;
    case Command::kCpActime:
      onOff(params_.cpActime);
      break;
    case Command::kCmdTime:
      number(params_.cmdTimeSeconds, 255);
      break;
    case Command::kPacLen: {
      // 0 stands for 256, as on the TNC.
      std::uint32_t shown = params_.pacLen == 256 ? 0 : params_.pacLen;
      number(shown, 255);
      params_.pacLen = shown == 0 ? 256 : shown;
      break;
    }
    case Command::kPacTime: {
      vexal::Text<24> old{params_.pacTimeEvery ? kEvery : kAfter};
      old.Append(' ');
      old.Append(NumberText(params_.pacTimeTicks));
      if (rest.empty()) {
        report(old.View(), false);
        break;
      }
      std::string_view w = NextWord(rest);
      bool every = params_.pacTimeEvery;
      if (w == kEvery || w == kAfter) {
        every = w == kEvery;
        w = NextWord(rest);
      }
      std::uint32_t ticks = 0;
      if (!ParseNumber(w, 255, ticks) || !rest.empty()) {
        SayLine(kEh);
        break;
      }
      params_.pacTimeEvery = every;
      params_.pacTimeTicks = ticks;
      report(old.View(), true);
      break;
    }
    case Command::kKiss:
      onOff(params_.kiss);
      break;
    case Command::kEcho:
      onOff(params_.echo);
      break;
    case Command::kAutoLf:
      onOff(params_.autoLf);
      break;
    case Command::kRestart:
      Restart(now);
      return;
    case Command::kDisplay:
      Display();
      break;
  }
  Prompt();
}

void Tnc::Restart(Micros now) {
  if (linkState_ != LinkState::kDisconnected) {
    link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
  }
  linkState_ = LinkState::kDisconnected;
  connectDeadline_ = kNever;
  linkOut_.Clear();
  push_ = 0;
  unsent_ = false;
  disconnectQueued_ = false;
  PowerOn(now);
}

void Tnc::Connect(std::string_view call, Micros now) {
  if (linkState_ != LinkState::kDisconnected) {
    SayLine(kAlreadyConnected);
    return;
  }
  if (!ValidCall(call)) {
    SayLine(kEh);
    return;
  }
  peer_.Assign(call);
  linkState_ = LinkState::kConnecting;
  connectDeadline_ = now + kConnectTimeout;
  link_.up.Send(FrameKind::kConnect, peer_.Data(), peer_.Length(), now);
}

void Tnc::Disconnect(Micros now) {
  if (linkState_ == LinkState::kDisconnected) {
    SayLine(kNotWhileDisconnected);
    return;
  }
  if (linkState_ == LinkState::kConnected) {
    // Queued data goes out first, then the link ends.
    PushLinkData();
    disconnectQueued_ = true;
    PumpLink(now);
  } else {
    // A connect in progress is called off: the station may have taken it.
    link_.up.Send(FrameKind::kDisconnect, nullptr, 0, now);
  }
  linkState_ = LinkState::kDisconnected;
  connectDeadline_ = kNever;
  log_.Write("disconnected", peer_.View());
  SayLine(kDisconnected);
}

void Tnc::Display() {
  auto show = [&](std::string_view name, std::string_view value) {
    vexal::Text<64> line{name};
    line.Append(' ');
    line.Append(value);
    SayLine(line.View());
  };
  show("AUTOLF", params_.autoLf ? kOn : kOff);
  show("CMDTIME", NumberText(params_.cmdTimeSeconds).View());
  show("CPACTIME", params_.cpActime ? kOn : kOff);
  show("ECHO", params_.echo ? kOn : kOff);
  show("KISS", params_.kiss ? kOn : kOff);
  show("MYCALL", params_.myCall.View());
  show("PACLEN", NumberText(params_.pacLen == 256 ? 0 : params_.pacLen).View());
  vexal::Text<24> pacTime{params_.pacTimeEvery ? kEvery : kAfter};
  pacTime.Append(' ');
  pacTime.Append(NumberText(params_.pacTimeTicks));
  show("PACTIME", pacTime.View());
}

}  // namespace tncsim
