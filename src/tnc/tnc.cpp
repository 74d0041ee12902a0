#include "tnc/tnc.h"

#include <algorithm>

#include "common/control_codes.h"
#include "tnc/calls.h"
#include "tnc/words.h"

namespace tnc {

// The commands that do something rather than set a parameter.
enum class Action : std::uint8_t {
  kConnect, kDisconnect, kConverse, kTrans, kRestart, kDisplay,
};
struct ActionName {
  std::string_view name;  // the capitals are the shortest accepted form
  Action action;
};
constexpr std::array<ActionName, 8> kActions{{
    {"Connect", Action::kConnect},
    {"Disconnect", Action::kDisconnect},
    {"CONVers", Action::kConverse},
    {"K", Action::kConverse},
    {"TRANS", Action::kTrans},
    {"T", Action::kTrans},
    {"RESTART", Action::kRestart},
    {"DISPlay", Action::kDisplay},
}};

namespace {

using vexal::kCtrlC;
using vexal::kBs;
using vexal::kLf;
using vexal::kCr;
using vexal::kDel;

// The line end of the TNC's own messages: CR, and with AUTOLF on a LF after
// it. Data from the station gets the same LF after each CR in command and
// converse mode; transparent and KISS mode pass it as it was sent.
constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kNewLineNoLf = "\r";
constexpr std::string_view kPromptText = "cmd:";
constexpr std::string_view kEh = "EH?";
constexpr std::string_view kConnectedTo = "*** CONNECTED to ";
constexpr std::string_view kDisconnected = "*** DISCONNECTED";
constexpr std::string_view kRetryExceeded = "*** retry count exceeded";
constexpr std::string_view kLinkReset = "*** link reset";
constexpr std::string_view kBusyFrom = "*** ";
constexpr std::string_view kBusy = " busy";
constexpr std::string_view kNotWhileDisconnected = "Not while disconnected";
constexpr std::string_view kAlreadyConnected = "Already connected";
constexpr std::string_view kLinkStateIs = "Link state is: ";
constexpr std::string_view kStateConnectedTo = "CONNECTED to ";
constexpr std::string_view kStateConnecting = "CONNECT in progress";
constexpr std::string_view kStateDisconnected = "DISCONNECTED";
constexpr std::string_view kErase = "\b \b";
constexpr std::string_view kWas = " was ";
constexpr std::string_view kUi = "UI";

// Room a single host byte may need in the host queue (a command's answer,
// DISPLAY being the longest) and in the link queue (a converse line).
constexpr std::size_t kHostRoomPerByte = 1024;
constexpr std::size_t kLinkRoomPerByte = 300;
// Room an event needs on its way to the host: KISS doubles every byte at
// worst, and so does AUTOLF; a monitor line adds its addresses (at most
// ten calls of nine characters with their marks and separators).
constexpr std::size_t kMonitorHeadRoom = 160;
constexpr std::size_t kHostRoomPerEvent = 2 * kMaxInfoBytes + kMonitorHeadRoom;

const ActionName* FindAction(std::string_view word) {
  for (const ActionName& a : kActions) {
    if (NameMatches(a.name, word)) return &a;
  }
  return nullptr;
}

// The action's first name in capitals, for the log ("K" logs as CONVERS).
vexal::Text<16> CanonicalName(Action action) {
  for (const ActionName& a : kActions) {
    if (a.action == action) return vexal::Text<16>(a.name).Upper();
  }
  return {};
}

using Number = vexal::Text<12>;
Number NumberText(std::uint32_t v) { return Number::FromNumber(v); }

}  // namespace

void Tnc::Log(std::string_view line) {
  if (log_ != nullptr) log_->Write(line);
}

void Tnc::Log(std::string_view what, std::string_view detail) {
  if (log_ != nullptr) log_->Write(what, detail);
}

void Tnc::Say(std::string_view text) {
  for (char c : text) toHost_.Push(static_cast<std::uint8_t>(c));
  if (!text.empty()) lastHostOutput_ = clock_;
}

void Tnc::SayLine(std::string_view text) {
  Say(text);
  NewLine();
}

void Tnc::SayBytes(const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    toHost_.Push(data[i]);
    if (data[i] == kCr && params_.autoLf) toHost_.Push(kLf);
  }
  if (n > 0) lastHostOutput_ = clock_;
}

void Tnc::NewLine() { Say(params_.autoLf ? kNewLine : kNewLineNoLf); }

void Tnc::Prompt() { Say(kPromptText); }

void Tnc::PowerOn(Micros now) {
  clock_ = now;
  SendParameters();
  NewLine();
  SayLine(banner_.View());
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
  Log(kModeNames[static_cast<std::size_t>(mode)]);
}

// ---- requests ----

const RadioRequest* Tnc::NextRequest() const {
  return requests_.Empty() ? nullptr : &requests_.At(0);
}

void Tnc::PopRequest() {
  if (requests_.Empty()) return;
  const RadioRequestKind kind = requests_.At(0).kind;
  if (kind == RadioRequestKind::kSendData || kind == RadioRequestKind::kSendFrame) {
    --dataRequests_;
  }
  requests_.Drop(1);
  PumpLink();
}

RadioRequest* Tnc::AddRequest(RadioRequestKind kind) {
  const bool data = kind == RadioRequestKind::kSendData || kind == RadioRequestKind::kSendFrame;
  // Data leaves slots for the link's control requests, which always fit.
  if (requests_.Room() == 0 || (data && dataRequests_ >= kDataRequestsAhead)) {
    return nullptr;
  }
  requests_.Push(RadioRequest{});
  RadioRequest& r = requests_.At(requests_.Size() - 1);
  r.kind = kind;
  if (data) ++dataRequests_;
  return &r;
}

void Tnc::SendParameters() {
  if (RadioRequest* r = AddRequest(RadioRequestKind::kSetParameters)) {
    r->call = params_.myCall;
    r->parameters = params_.link;
  }
}

void Tnc::QueueForLink(std::uint8_t b) { linkOut_.Push(b); }

void Tnc::PumpLink() {
  for (;;) {
    std::size_t n = 0;
    if (linkOut_.Size() >= params_.link.pacLen) {
      n = params_.link.pacLen;
    } else if (sendNowBytes_ > 0) {
      n = std::min(sendNowBytes_, linkOut_.Size());
    }
    if (n == 0) break;
    RadioRequest* r = AddRequest(RadioRequestKind::kSendData);
    if (r == nullptr) break;
    r->info.length = static_cast<std::uint16_t>(linkOut_.Read(r->info.bytes.data(), n));
    sendNowBytes_ = sendNowBytes_ > n ? sendNowBytes_ - n : 0;
  }
  if (disconnectQueued_ && linkOut_.Empty() && AddRequest(RadioRequestKind::kDisconnect)) {
    disconnectQueued_ = false;
  }
}

// ---- the host side ----

bool Tnc::FromHost(std::uint8_t b, Micros now) {
  clock_ = std::max(clock_, now);
  // Only the typing modes answer the host; in the others a host that is not
  // reading must not stop what it sends.
  const bool answers = mode_ == TncMode::kCommand || mode_ == TncMode::kConverse;
  // In KISS mode a frame waits for a slot of its own, so the host is held
  // rather than its frame lost.
  const bool kissHeld = mode_ == TncMode::kKiss && dataRequests_ >= kDataRequestsAhead;
  if ((answers && toHost_.Room() < kHostRoomPerByte) || linkOut_.Room() < kLinkRoomPerByte ||
      requests_.Room() == 0 || kissHeld) {
    return false;
  }
  switch (mode_) {
    case TncMode::kCommand: CommandByte(b, now); break;
    case TncMode::kConverse: ConverseByte(b, now); break;
    case TncMode::kTransparent: TransparentByte(b, now); break;
    case TncMode::kKiss: KissByte(b, now); break;
  }
  PumpLink();
  return true;
}

// Outside KISS mode the exit frame C0 FF C0 is taken out of the typed text:
// a host that is unsure of the mode sends it, and its bytes are no text.
bool Tnc::KissExitSeen(std::uint8_t b) {
  static constexpr std::array<std::uint8_t, 3> kExit{
      ax25::kFend, static_cast<std::uint8_t>(ax25::KissCommand::kReturn), ax25::kFend};
  if (b == kExit[kissExitMatched_]) {
    if (++kissExitMatched_ < kExit.size()) return true;
    kissExitMatched_ = 0;
    Log("kiss-exit");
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

bool Tnc::EditByte(std::uint8_t b) {
  if (KissExitSeen(b) || b == kLf) return true;
  if (b != kBs && b != kDel) return false;
  EraseLast();
  return true;
}

void Tnc::CommandByte(std::uint8_t b, Micros now) {
  if (EditByte(b)) return;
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
    default:
      // Command lines are text; other control bytes are not kept.
      if (b < 0x20 || line_.Full()) return;
      line_.Append(b);
      if (params_.echo) toHost_.Push(b);
      lastHostOutput_ = now;
  }
}

// A typed line goes to the connected station, or unproto while not connected.
void Tnc::SendConverseLine() {
  if (linkState_ == LinkState::kConnected) {
    for (std::size_t i = 0; i < line_.Length(); ++i) QueueForLink(line_[i]);
    PushLinkData();
  } else if (RadioRequest* r = AddRequest(RadioRequestKind::kSendUnproto)) {
    r->info.length = static_cast<std::uint16_t>(line_.Length());
    std::copy_n(line_.Data(), line_.Length(), r->info.bytes.data());
    r->call = params_.unprotoTo;
    r->path = params_.unprotoPath;
    const bool cr = line_.Length() > 0 && line_[line_.Length() - 1] == kCr;
    Log("unproto", line_.First(line_.Length() - (cr ? 1 : 0)).View());
  }
  line_.Clear();
  unsent_ = false;
}

void Tnc::ConverseByte(std::uint8_t b, Micros now) {
  if (EditByte(b)) return;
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
      SendConverseLine();
      return;
    default:
      line_.Append(b);
      if (params_.echo) toHost_.Push(b);
      lastHostOutput_ = now;
      if (!unsent_) firstUnsent_ = now;
      unsent_ = true;
      lastUnsent_ = now;
      // A full line goes out as it stands.
      if (line_.Full()) SendConverseLine();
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
  ax25::KissFrame frame;
  if (!kiss_.Feed(b, frame)) return;
  if (frame.command == ax25::KissCommand::kReturn) {
    Log("kiss-exit");
    params_.kiss = false;
    EnterMode(TncMode::kCommand, now);
    NewLine();
    Prompt();
    return;
  }
  if (frame.command != ax25::KissCommand::kData) {
    Log("kiss-param", NumberText(static_cast<std::uint8_t>(frame.command)).View());
    return;
  }
  Log("kiss-frame", NumberText(static_cast<std::uint32_t>(frame.length)).View());
  // In KISS mode the TNC is a modem: every frame goes on the air as it is.
  RadioRequest* r = AddRequest(RadioRequestKind::kSendFrame);
  if (r == nullptr) return;  // FromHost holds the host while no slot is free: never here
  r->info.length = static_cast<std::uint16_t>(std::min(frame.length, kMaxInfoBytes));
  std::copy_n(frame.data, r->info.length, r->info.bytes.data());
}

void Tnc::Break(Micros now) {
  clock_ = std::max(clock_, now);
  Log("break");
  // What was typed before the break still goes out; held Ctrl-C were the escape.
  escapeCount_ = 0;
  if (mode_ == TncMode::kTransparent) PushLinkData();
  EnterMode(TncMode::kCommand, now);
  NewLine();
  Prompt();
  PumpLink();
}

void Tnc::EndOfMessage(Micros now) {
  clock_ = std::max(clock_, now);
  if (mode_ != TncMode::kTransparent || !unsent_) return;
  PushLinkData();
  unsent_ = false;
  PumpLink();
}

void Tnc::SetRts(bool active, Micros now) {
  clock_ = std::max(clock_, now);
  if (active == rts_) return;
  rts_ = active;
  Log(active ? "rts on" : "rts off");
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

// ---- the radio side ----

bool Tnc::FromRadio(const RadioEvent& event, Micros now) {
  clock_ = std::max(clock_, now);
  if (toHost_.Room() < kHostRoomPerEvent) return false;
  switch (event.kind) {
    case RadioEventKind::kConnected:
      if (linkState_ == LinkState::kConnecting) Connected(event.call, now);
      return true;
    case RadioEventKind::kIncoming:
      Incoming(event.call, now);
      return true;
    case RadioEventKind::kDisconnected:
      if (linkState_ != LinkState::kDisconnected) LinkEnded({}, now);
      return true;
    case RadioEventKind::kRetryExceeded:
      if (linkState_ != LinkState::kDisconnected) LinkEnded(kRetryExceeded, now);
      return true;
    case RadioEventKind::kBusy:
      if (linkState_ == LinkState::kConnecting) {
        vexal::Text<32> busy{kBusyFrom};
        busy.Append(event.call);
        busy.Append(kBusy);
        LinkEnded(busy.View(), now);
      }
      return true;
    case RadioEventKind::kLinkReset:
      // The link started again after a protocol error: what was in flight
      // may be lost, and the user should know.
      if (linkState_ == LinkState::kConnected && mode_ != TncMode::kKiss) {
        Log("link-reset", peer_.View());
        if (mode_ != TncMode::kTransparent) {
          NewLine();
          SayLine(kLinkReset);
        }
      }
      return true;
    case RadioEventKind::kData:
      DataFromRadio(event.info, now);
      return true;
    case RadioEventKind::kFrame:
      if (mode_ == TncMode::kKiss) DataFromRadio(event.info, now);
      return true;
    case RadioEventKind::kHeard:
      Heard(event.heard);
      return true;
  }
  return true;
}

void Tnc::Connected(const CallText& call, Micros now) {
  linkState_ = LinkState::kConnected;
  peer_ = call;
  Log("connected", peer_.View());
  if (mode_ == TncMode::kKiss) return;
  NewLine();
  Say(kConnectedTo);
  SayLine(peer_.View());
  if (mode_ == TncMode::kCommand) EnterMode(TncMode::kConverse, now);
}

void Tnc::Incoming(const CallText& call, Micros now) {
  if (linkState_ != LinkState::kDisconnected) {
    // One connection at a time: the second caller hears that we are busy.
    if (RadioRequest* r = AddRequest(RadioRequestKind::kRefuseConnect)) r->call = call;
    Log("busy", call.View());
    return;
  }
  Connected(call, now);
}

void Tnc::LinkEnded(std::string_view why, Micros now) {
  linkState_ = LinkState::kDisconnected;
  disconnectQueued_ = false;
  Log("disconnected", peer_.View());
  linkOut_.Clear();
  sendNowBytes_ = 0;
  unsent_ = false;
  if (mode_ == TncMode::kKiss) return;
  NewLine();
  if (!why.empty()) SayLine(why);
  SayLine(kDisconnected);
  if (mode_ != TncMode::kCommand) EnterMode(TncMode::kCommand, now);
  Prompt();
}

void Tnc::DataFromRadio(const InfoField& info, Micros now) {
  if (mode_ == TncMode::kKiss) {
    // In KISS mode every frame heard goes to the host, link or not.
    std::array<std::uint8_t, 2 * kMaxInfoBytes + 4> framed;
    const std::size_t n =
        ax25::KissEncode(0, ax25::KissCommand::kData, info.bytes.data(), info.length, framed.data(),
                         framed.size());
    toHost_.PushAll(framed.data(), n);
    return;
  }
  if (linkState_ != LinkState::kConnected) return;
  if (mode_ == TncMode::kTransparent) {
    toHost_.PushAll(info.bytes.data(), info.length);
    if (info.length > 0) lastHostOutput_ = now;
  } else {
    SayBytes(info.bytes.data(), info.length);
  }
}

// "FROM>TO,DIGI1*,DIGI2: text", the "*" after the last digipeater that has
// repeated the frame; frames other than UI name their kind: "<SABM>", with
// the colon only before text. The frames of our own connection (its data,
// acknowledgements and repeats) only with MCON ON.
void Tnc::Heard(const HeardFrame& frame) {
  if (!params_.monitor || (mode_ != TncMode::kCommand && mode_ != TncMode::kConverse)) return;
  if (!params_.mCon && linkState_ != LinkState::kDisconnected && frame.from == peer_ &&
      frame.to == params_.myCall) {
    return;
  }
  vexal::Text<160> head{frame.from.View()};
  head.Append('>');
  head.Append(frame.to);
  std::uint8_t lastRepeated = 0;
  for (std::uint8_t i = 0; i < frame.path.count; ++i) {
    if (frame.path.repeated[i]) lastRepeated = static_cast<std::uint8_t>(i + 1);
  }
  for (std::uint8_t i = 0; i < frame.path.count; ++i) {
    head.Append(',');
    head.Append(frame.path.calls[i]);
    if (i + 1 == lastRepeated) head.Append('*');
  }
  if (!(frame.control == kUi)) {
    head.Append(" <");
    head.Append(frame.control);
    head.Append('>');
  }
  if (frame.control == kUi || frame.info.length > 0) head.Append(':');
  if (frame.info.length > 0) head.Append(' ');
  Say(head.View());
  SayBytes(frame.info.bytes.data(), frame.info.length);
  const bool endsInCr = frame.info.length > 0 && frame.info.bytes[frame.info.length - 1] == kCr;
  if (!endsInCr) NewLine();
}

// ---- commands ----

void Tnc::RunCommandLine(Micros now) {
  const vexal::Text<255> upper = line_.Upper();
  line_.Clear();
  std::string_view rest = upper.View();
  const std::string_view word = NextWord(rest);
  if (word.empty()) {
    Prompt();
    return;
  }
  if (const ParamDescriptor* p = FindParameter(word)) {
    RunParameter(*p, rest);
  } else if (const ActionName* a = FindAction(word)) {
    // Converse and transparent mode have no prompt; RESTART gives its own.
    if (!RunAction(*a, rest, now)) return;
  } else {
    Log("cmd?", upper.View());
    SayLine(kEh);
  }
  Prompt();
}

// Shows a parameter ("ECHO ON") or sets it and answers with the old value
// ("ECHO was ON").
void Tnc::RunParameter(const ParamDescriptor& p, std::string_view rest) {
  const ParamName name = CanonicalName(p);
  vexal::Text<255> entry{name.View()};
  if (!rest.empty()) {
    entry.Append(' ');
    entry.Append(rest);
  }
  Log("cmd", entry.View());
  const ParamValue old = ValueText(p, params_);
  if (!rest.empty() && !SetValue(p, rest, params_)) {
    SayLine(kEh);
    return;
  }
  vexal::Text<128> answer{name.View()};
  answer.Append(rest.empty() ? std::string_view(" ") : kWas);
  answer.Append(old);
  SayLine(answer.View());
  if (!rest.empty() && p.link) SendParameters();
}

bool Tnc::RunAction(const ActionName& a, std::string_view rest, Micros now) {
  vexal::Text<255> entry{CanonicalName(a.action)};
  if (!rest.empty()) {
    entry.Append(' ');
    entry.Append(rest);
  }
  Log("cmd", entry.View());
  switch (a.action) {
    case Action::kConnect:
      if (rest.empty()) {
        ShowLinkState();
      } else {
        Connect(rest);
      }
      return true;
    case Action::kDisconnect:
      Disconnect();
      return true;
    case Action::kConverse:
      EnterMode(TncMode::kConverse, now);
      return false;
    case Action::kTrans:
      EnterMode(TncMode::kTransparent, now);
      unsent_ = false;
      return false;
    case Action::kRestart:
      Restart(now);
      return false;
    case Action::kDisplay:
      Display();
      return true;
  }
  return true;
}

void Tnc::ShowLinkState() {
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
}

void Tnc::Restart(Micros now) {
  if (linkState_ != LinkState::kDisconnected) AddRequest(RadioRequestKind::kDisconnect);
  linkState_ = LinkState::kDisconnected;
  linkOut_.Clear();
  sendNowBytes_ = 0;
  unsent_ = false;
  disconnectQueued_ = false;
  PowerOn(now);
}

void Tnc::Connect(std::string_view target) {
  if (linkState_ != LinkState::kDisconnected) {
    SayLine(kAlreadyConnected);
    return;
  }
  CallText call;
  DigipeaterPath path;
  if (!ParseCallAndPath(target, call, path)) {
    SayLine(kEh);
    return;
  }
  RadioRequest* r = AddRequest(RadioRequestKind::kConnect);
  if (r == nullptr) return;  // FromHost keeps a slot free: never here
  r->call = call;
  r->path = path;
  peer_ = call;
  linkState_ = LinkState::kConnecting;
}

void Tnc::Disconnect() {
  if (linkState_ == LinkState::kDisconnected) {
    SayLine(kNotWhileDisconnected);
    return;
  }
  if (linkState_ == LinkState::kConnected) {
    // Queued data goes out first, then the link ends.
    PushLinkData();
    disconnectQueued_ = true;
    PumpLink();
  } else {
    // A connect in progress is called off: the station may have taken it.
    AddRequest(RadioRequestKind::kDisconnect);
  }
  linkState_ = LinkState::kDisconnected;
  Log("disconnected", peer_.View());
  SayLine(kDisconnected);
}

void Tnc::Display() {
  for (const ParamDescriptor& p : Parameters()) {
    vexal::Text<128> line{CanonicalName(p).View()};
    line.Append(' ');
    line.Append(ValueText(p, params_));
    SayLine(line.View());
  }
}

// ---- time ----

void Tnc::Tick(Micros now) {
  clock_ = std::max(clock_, now);
  const Micros guard = params_.cmdTimeSeconds * kMicrosPerSecond;
  if (mode_ == TncMode::kTransparent && escapeCount_ > 0 && now - lastEscape_ >= guard) {
    if (escapeCount_ == 3) {
      // Three Ctrl-C with quiet before and after: back to command mode.
      Log("transparent-escape");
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
    if (now - from >= params_.pacTimeTicks * vexal::kParameterTick) {
      if (mode_ == TncMode::kConverse) {
        for (std::size_t i = 0; i < line_.Length(); ++i) QueueForLink(line_[i]);
        line_.Clear();
      }
      PushLinkData();
      unsent_ = false;
    }
  }
  PumpLink();
}

Micros Tnc::NextDeadline() const {
  Micros next = kNever;
  if (mode_ == TncMode::kTransparent && escapeCount_ > 0) {
    next = std::min(next, lastEscape_ + params_.cmdTimeSeconds * kMicrosPerSecond);
  }
  const bool packetTimer = mode_ == TncMode::kTransparent ||
                           (mode_ == TncMode::kConverse && params_.cpActime);
  if (packetTimer && unsent_) {
    const Micros from = params_.pacTimeEvery ? firstUnsent_ : lastUnsent_;
    next = std::min(next, from + params_.pacTimeTicks * vexal::kParameterTick);
  }
  return next;
}

std::size_t Tnc::HeldForRadio() const {
  std::size_t held = linkOut_.Size();
  for (std::size_t i = 0; i < requests_.Size(); ++i) {
    const RadioRequest& r = requests_.At(i);
    if (r.kind == RadioRequestKind::kSendData) held += r.info.length;
  }
  return held;
}

std::size_t Tnc::FrameBytes() const {
  return params_.link.pacLen == 0 ? kMaxInfoBytes : params_.link.pacLen;
}

std::size_t Tnc::WindowBytes() const {
  return static_cast<std::size_t>(params_.link.window) * FrameBytes();
}

}  // namespace tnc
