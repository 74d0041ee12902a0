#include "yapp/yapp_transfer.h"

namespace yapp {

namespace {

// A full data block: its length byte is sent as 0.
constexpr std::size_t kBlockSize = kPacketBufferSize;
constexpr std::size_t kPacketHeadBytes = 2;  // type and length

}  // namespace

YappTransfer::YappTransfer(serial::SerialPort& serial, ClockWaits& waits, crtx::Console& console,
                           crtx::ExitRoutine& exits, IdleHook idle)
    : serial_(serial),
      console_(console),
      waits_(waits),
      exits_(exits),
      window_(console, waits),
      link_(serial, waits, console, std::move(idle)) {
  link_.SetHoldShow([this](std::uint32_t seconds) { window_.ShowHolding(seconds); });
}

YappTransfer::~YappTransfer() { exits_.RemoveHook(abandonHook_); }


void YappTransfer::Begin(std::uint8_t port, std::string_view name) {
  window_.DrawTransferWindow();
  link_.YappPort = port;
  link_.yappC = yappC_;
  link_.checksums = false;
  modified_ = -1;
  // A full path would tell the other station how this disk is laid out.
  TransferName.Assign(dos::SplitPath(name).Name.substr(0, kTransferNameLength));
  path_.Assign(name);
  lastResult_ = {};
  window_.ShowFileSize(-1, 0);
}

void YappTransfer::End() {
  waits_.WaitSeconds(kResultPauseSeconds);
  console_.ScreenClear();
}

void YappTransfer::YappUpload(std::uint8_t port, std::string_view name) {
  Begin(port, name);
  State = YappState::SendInit;
  fileSize_ = TransferFile.OpenRead(path_.View()) ? TransferFile.Size() : -1;
  if (fileSize_ < 0) {
    // Gone since the caller's test, or unreadable: nothing is sent.
    Result(kFileError);
    State = YappState::Start;
  }
  RunTransfer();
  TransferFile.Close();
  End();
}

void YappTransfer::YappDownload(std::uint8_t port, std::string_view name, bool initReceived) {
  Begin(port, name);
  DownloadComplete = false;
  initTaken_ = initReceived;
  // A program ended mid-transfer (a signal, Ctrl-C in mailbox mode) leaves
  // the old file as it was and no half-received one.
  abandonHook_ = exits_.AddHook([this] { receive_.Abandon(); });
  State = YappState::RcvWait;
  if (!receive_.Begin(path_.View(), yappC_)) {
    Result(kFileError);
    State = YappState::Start;
  }
  RunTransfer();
  if (!DownloadComplete) receive_.Abandon();
  exits_.RemoveHook(abandonHook_);
  console_.LineEnd();
  End();
}

void YappTransfer::Redraw() {
  console_.ScreenClear();
  window_.DrawTransferWindow();
  if (!HeaderText.Empty()) window_.ShowHeader(HeaderText.View());
  window_.ShowByteCount(ByteCount);
  window_.RedrawProgress(ByteCount);
  window_.ShowState(StateName(State));
}

void YappTransfer::RunTransfer() {
  HeaderText.Clear();
  ByteCount = 0;
  const crtx::ScreenView view{[this] { Redraw(); }, true};
  const crtx::ViewScope showing(console_, view);
  while (State != YappState::Start) {
    window_.ShowState(StateName(State));
    const YappState ran = State;
    switch (State) {
      case YappState::SendInit:
      case YappState::SendInitRetry: SendInitState(); break;
      case YappState::SendHeader: SendHeaderState(); break;
      case YappState::SendData: SendDataState(); break;
      case YappState::SendEof: SendEofState(); break;
      case YappState::SendEOT: SendEotState(); break;
      case YappState::RcvWait: RcvWaitState(); break;
      case YappState::RcvHeader: RcvHeaderState(); break;
      case YappState::RcvData: RcvDataState(); break;
      case YappState::SndABORT:
        link_.SendPacket(kPacketCN);
        window_.ShowCancelWaitHint();
        State = YappState::WaitAbtAck;
        break;
      case YappState::WaitAbtAck: WaitAbtAckState(); break;
      case YappState::RcdABORT: RcdAbortState(); break;
      case YappState::Start: break;
    }
    if (link_.SendFailed()) SendStopped(ran);
  }
  // The state row tells the end, not the last state the loop was in.
  window_.ShowState(lastResult_ == kUpLoadOk || lastResult_ == kDownLoadOk ? kStateDone
                                                                           : kStateEnded);
  for (int i = 0; i < kEndBells; ++i) console_.Put(kBell);
}

void YappTransfer::SendStopped(YappState ran) {
  const serial::SendEnd end = link_.SendEnded();
  link_.ClearSendFailed();
  // Once the EF is acknowledged the file is across: an ET that could not go
  // leaves the upload's result as it stands.
  if (ran == YappState::SendEOT) return;
  const bool cancelling = ran == YappState::SndABORT || ran == YappState::WaitAbtAck ||
                          ran == YappState::RcdABORT;
  switch (end) {
    case serial::SendEnd::kCancelled:
      // ESC again while the cancel itself waits for the line: it ends there.
      // The ESC that SendData looks for says "Yapp Cancel ..."; one that
      // ends any other state's wait says it was the key.
      if (!cancelling) Result(ran == YappState::SendData ? kYappCancel : kPressEscCancel);
      State = cancelling ? YappState::Start : YappState::SndABORT;
      break;
    case serial::SendEnd::kHeld:
      // A cancel would wait on the same line: the transfer just ends.
      Result(kTncHeldLine);
      State = YappState::Start;
      break;
    default:  // the line went away, as a byte wait that times out
      Result(kYappTimeout);
      State = YappState::Start;
      break;
  }
}

void YappTransfer::Result(std::string_view message) {
  // The rows as the transfer ended, not as they were last drawn.
  window_.RedrawProgress(ByteCount);
  window_.ShowResult(message);
  lastResult_ = message;
}

void YappTransfer::CancelMessage() {
  Result(link_.CurrentEvent == YappEvent::Timeout ? kYappTimeout : kPressEscCancel);
}

void YappTransfer::FileFailed() {
  Result(kFileError);
  State = YappState::SndABORT;
}

void YappTransfer::ShowTextPacket() { window_.ShowText(link_.Body()); }

void YappTransfer::OtherEvent() {
  switch (link_.CurrentEvent) {
    case YappEvent::CN: State = YappState::RcdABORT; break;
    case YappEvent::TX: ShowTextPacket(); break;  // the state runs again
    default:
      CancelMessage();
      State = YappState::SndABORT;
      break;
  }
}

void YappTransfer::SendInitState() {
  if (State == YappState::SendInit) {
    InitRetries = 0;
  } else if (++InitRetries > kMaxInitRetries) {
    Result(kYappTimeout);
    State = YappState::SndABORT;
    return;
  }
  link_.SendPacket(kPacketSI);
  link_.ReadPacket(ByteGapSeconds(State));
  switch (link_.CurrentEvent) {
    case YappEvent::Timeout: State = YappState::SendInitRetry; break;
    case YappEvent::EnqTwo: State = YappState::SendInit; break;
    case YappEvent::RR: State = YappState::SendHeader; break;
    case YappEvent::RF: State = YappState::SendData; break;
    case YappEvent::NR: Refused(); break;
    // TX sends SI again: from SendInit anew, from a retry as one more
    // repetition. Timeout has its row, so every other event cancels as ESC.
    default: OtherEvent(); break;
  }
}

void YappTransfer::SendHeaderState() {
  HeaderText = TransferName;
  HeaderText.Append(std::uint8_t{0});
  HeaderText.Append(vexal::Text<24>::FromNumber(fileSize_));
  HeaderText.Append(std::uint8_t{0});
  // A plain receiver shows the header and takes nothing from it, so the
  // extra field costs it nothing.
  const std::uint32_t packed = yappC_ ? DosDateTime(dos::ModifiedTime(path_.View())) : 0;
  if (packed != 0) {
    HeaderText.Append(DateTimeHex(packed));
    HeaderText.Append(std::uint8_t{0});
  }
  window_.ShowHeader(HeaderText.View());
  window_.ShowFileSize(fileSize_, ByteCount);
  const std::uint8_t start[] = {kTypeHeader, static_cast<std::uint8_t>(HeaderText.Length())};
  link_.SendStream(start, sizeof start);
  link_.SendPacket(HeaderText.View());
  link_.ReadPacket(ByteGapSeconds(State));
  switch (link_.CurrentEvent) {
    case YappEvent::RF: State = YappState::SendData; break;
    case YappEvent::RT: StartData({.valid = true, .from = 0, .checksums = true}); break;
    case YappEvent::RE: StartData(ParseResume(link_.Body())); break;
    case YappEvent::NR: Refused(); break;
    default: OtherEvent(); break;  // after TX the header goes again
  }
}

void YappTransfer::StartData(const ResumeRequest& resume) {
  if (!resume.valid || resume.from > fileSize_ || !TransferFile.Seek(resume.from)) {
    Result(kResumeError);
    State = YappState::SndABORT;
    return;
  }
  link_.checksums = resume.checksums;
  ByteCount = static_cast<std::int32_t>(resume.from);
  if (resume.from > 0) {
    ShowResumed(resume.from);
    // The rate counts what moves from here.
    window_.ShowFileSize(fileSize_, ByteCount);
  }
  State = YappState::SendData;
}

void YappTransfer::ShowResumed(long from) {
  vexal::Text<48> note(kResumedFrom);
  note.Append(vexal::Text<24>::FromNumber(from));
  window_.ShowNote(note.View());
}

void YappTransfer::SendDataState() {
  // Data is streamed: an answer is looked at only when one has already come.
  if (serial_.SerialReady(link_.YappPort)) {
    link_.ReadPacket(ByteGapSeconds(State));
    if (link_.CurrentEvent == YappEvent::CN) {
      State = YappState::RcdABORT;
      return;
    }
    if (link_.CurrentEvent != YappEvent::TX) {
      window_.ShowUnexpected();
      lastResult_ = kUnexpectedPacket;
      State = YappState::SndABORT;
      return;
    }
    ShowTextPacket();
  }
  if (console_.KeyAvailable() && console_.KeyRead() == kEscKey) {
    Result(kYappCancel);
    State = YappState::SndABORT;
    return;
  }
  // The type, the length, the data and its sum in one buffer, so the packet
  // goes to the line in one write where the line's pacing allows.
  std::uint8_t* const data = packet_.data() + kPacketHeadBytes;
  const std::size_t n = TransferFile.Read(data, kBlockSize);
  if (n > 0) {
    packet_[0] = kTypeData;
    packet_[1] = static_cast<std::uint8_t>(n == kBlockSize ? 0 : n);
    std::size_t length = kPacketHeadBytes + n;
    if (link_.checksums) packet_[length++] = Checksum(data, n);
    // More data follows at once: no end of a message, so the TNC keeps its
    // frames full; the EF ends the last one.
    if (!link_.SendStream(packet_.data(), length)) return;  // RunTransfer says why
  }
  ByteCount += static_cast<std::int32_t>(n);
  window_.ShowByteCount(ByteCount);
  if (n < kBlockSize) {
    // The end came before the size the header announced: a read failed (a
    // short read looks the same as the end), and the other side must not
    // take the short file for the whole one.
    if (ByteCount < fileSize_) {
      FileFailed();
      return;
    }
    State = YappState::SendEof;
  }
}

void YappTransfer::SendEofState() {
  link_.SendPacket(kPacketEF);
  link_.ReadPacket(ByteGapSeconds(State));
  switch (link_.CurrentEvent) {
    case YappEvent::AF: State = YappState::SendEOT; break;
    case YappEvent::TX: ShowTextPacket(); break;  // EF goes again
    default:
      CancelMessage();
      State = YappState::SndABORT;
      break;
  }
}

void YappTransfer::SendEotState() {
  link_.SendPacket(kPacketET);
  link_.ReadPacket(ByteGapSeconds(State));
  // Once the EF is acknowledged the file is across, whatever comes back.
  if (link_.CurrentEvent == YappEvent::TX) {
    ShowTextPacket();
    Result(kUpLoadOk);
    return;  // ET goes again
  }
  Result(kUpLoadOk);
  State = YappState::Start;
}

void YappTransfer::Refused() {
  Result(kRemoteRefused);
  State = YappState::Start;
}

void YappTransfer::RcvWaitState() {
  if (initTaken_) {
    initTaken_ = false;
    link_.CurrentEvent = YappEvent::SI;
  } else {
    link_.ReadPacket(ByteGapSeconds(State));
  }
  switch (link_.CurrentEvent) {
    case YappEvent::SI:
      link_.SendPacket(kPacketRR);
      State = YappState::RcvHeader;
      break;
    default: OtherEvent(); break;
  }
}

void YappTransfer::RcvHeaderState() {
  link_.ReadPacket(ByteGapSeconds(State));
  switch (link_.CurrentEvent) {
    case YappEvent::HD: {
      if (DownloadComplete) {
        // The one file is closed and complete; a second has nowhere to go.
        Result(kOneFileOnly);
        State = YappState::SndABORT;
        break;
      }
      HeaderText.Assign(link_.PacketBuffer.data(), link_.PacketLength);
      window_.ShowHeader(HeaderText.View());
      State = YappState::RcvData;
      const HeaderFields fields = ParseHeader(HeaderText.View());
      if (yappC_) {
        AnswerHeaderWithSums(fields);
      } else {
        link_.SendPacket(kPacketRF);
      }
      // After the answer: a resumed download starts above 0.
      window_.ShowFileSize(fields.size, ByteCount);
      break;
    }
    case YappEvent::SI: break;  // no second RR
    case YappEvent::ET:
      link_.SendPacket(kPacketAT);
      Result(kDownLoadOk);
      State = YappState::Start;
      break;
    default: OtherEvent(); break;
  }
}

void YappTransfer::AnswerHeaderWithSums(const HeaderFields& fields) {
  if (fields.hasDateTime && fields.modified < 0) {
    Result(kHeaderDateError);
    State = YappState::SndABORT;
    return;
  }
  modified_ = fields.modified;
  // Without a size there is nothing to match a partial file against.
  const long from = fields.size >= 0 ? receive_.ResumeFrom(fields.size) : 0;
  if (from > 0) {
    const vexal::Text255 body = ResumeBody(from, true);
    const std::uint8_t start[] = {kTypeNotReady, static_cast<std::uint8_t>(body.Length())};
    link_.SendStream(start, sizeof start);
    link_.SendPacket(body.View());
    ByteCount = static_cast<std::int32_t>(from);
    window_.ShowByteCount(ByteCount);
    ShowResumed(from);
  } else {
    link_.SendPacket(kPacketRT);
  }
  link_.checksums = true;
}

void YappTransfer::RcvDataState() {
  link_.ReadPacket(ByteGapSeconds(State));
  switch (link_.CurrentEvent) {
    case YappEvent::DT: {
      serial_.SerialHold(link_.YappPort);
      const bool written = receive_.Write(link_.PacketBuffer.data(), link_.PacketLength);
      ByteCount += link_.PacketLength;
      window_.ShowByteCount(ByteCount);
      serial_.SerialResume(link_.YappPort);
      if (!written) FileFailed();
      break;
    }
    case YappEvent::BadSum:
      // Nothing of the packet is kept; what came before it can be resumed.
      Result(kChecksumError);
      State = YappState::SndABORT;
      break;
    case YappEvent::EF:
      // The last buffered bytes reach the disk here; a refusal is a failed
      // download, not a complete one.
      if (!receive_.Commit(modified_)) {
        FileFailed();
        break;
      }
      DownloadComplete = true;
      link_.SendPacket(kPacketAF);
      State = YappState::RcvHeader;
      break;
    default: OtherEvent(); break;
  }
}

void YappTransfer::WaitAbtAckState() {
  link_.ReadPacket(ByteGapSeconds(State));
  switch (link_.CurrentEvent) {
    case YappEvent::CA:
    case YappEvent::Timeout:
    case YappEvent::None: State = YappState::Start; break;
    case YappEvent::CN: link_.SendPacket(kPacketCA); break;
    case YappEvent::TX: ShowTextPacket(); break;
    default: break;  // ignored while the cancel is acknowledged
  }
}

void YappTransfer::RcdAbortState() {
  Result(kYappCancel);
  link_.SendPacket(kPacketCA);
  waits_.WaitSeconds(kCancelledPauseSeconds);
  State = YappState::Start;
}

}  // namespace yapp
