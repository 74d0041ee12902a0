// One YAPP transfer of one file, up or down: the transfer window, the file,
// and the state machine over the packets of YappLink. The outcome is told
// only in the window and, for a download, by whether the file exists after.
//
// The caller has put the TNC in transparent mode and tested that the file
// can be opened (upload) or created (download).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/dos/files.h"
#include "platform/dos/paths.h"
#include "serial/serial_port.h"
#include "yapp/clock_waits.h"
#include "yapp/receive_file.h"
#include "yapp/transfer_window.h"
#include "yapp/yapp_c.h"
#include "yapp/yapp_link.h"
#include "yapp/yapp_state.h"

namespace yapp {

// The header carries at most this much of the name.
inline constexpr std::size_t kTransferNameLength = 30;
// An SI is repeated this often after time-outs before the upload gives up.
inline constexpr int kMaxInitRetries = 6;
inline constexpr std::uint8_t kResultPauseSeconds = 5;
inline constexpr std::uint8_t kCancelledPauseSeconds = 3;
inline constexpr int kEndBells = 3;
inline constexpr std::uint8_t kBell = 7;

class YappTransfer {
 public:
  using IdleHook = YappLink::IdleHook;

  // exits: an incomplete download is erased on every way out of the program.
  YappTransfer(serial::SerialPort& serial, ClockWaits& waits, crtx::Console& console,
               crtx::ExitRoutine& exits, IdleHook idle = nullptr);
  ~YappTransfer();
  YappTransfer(const YappTransfer&) = delete;
  YappTransfer& operator=(const YappTransfer&) = delete;

  // The file is opened under name as given, the name the caller tested;
  // the header sends the file's own name, without drive and directories,
  // cut to 30 characters.
  void YappUpload(std::uint8_t port, std::string_view name);
  // The data goes into a new file beside name, which replaces name only
  // when the file is complete: a download that fails leaves an existing
  // file as it was. initReceived: the sender's SI already came (while the
  // TNC was switched to transparent mode); it is answered as if read in
  // RcvWait.
  void YappDownload(std::uint8_t port, std::string_view name, bool initReceived = false);

  // The checksum extension: uploads send the file's date and time and take
  // RT and RE; downloads answer RT (RE to go on from a partial file of an
  // earlier one), check every sum and set the file's time from the header.
  // Off: the plain protocol.
  void SetYappC(bool on) { yappC_ = on; }

  // The wait for room on a line that holds its input (the idle wait's).
  void SetRoomWait(YappLink::RoomWait wait) { link_.SetRoomWait(std::move(wait)); }

  // A transfer under way on a line that is lost ends as one that timed out.
  void SetLineCheck(YappLink::LineCheck check) { link_.SetLineCheck(std::move(check)); }

  // The last message of the window's result line ("" when none was shown),
  // for the callers' tests.
  std::string_view LastResult() const { return lastResult_; }

  YappState State = YappState::Start;
  std::int16_t InitRetries = 0;
  std::int32_t ByteCount = 0;
  vexal::Text255 HeaderText;
  bool DownloadComplete = false;
  vexal::Text<kTransferNameLength> TransferName;

 private:
  // The window with what it shows now (after a stop, or a change of size).
  void Redraw();

  void Begin(std::uint8_t port, std::string_view name);
  // The machine from State until Start, then the bells.
  void RunTransfer();
  void End();

  void SendInitState();
  void SendHeaderState();
  void SendDataState();
  void SendEofState();
  void SendEotState();
  void RcvWaitState();
  void RcvHeaderState();
  void RcvDataState();
  void WaitAbtAckState();
  void RcdAbortState();

  // A packet that did not all go: the result says why and the transfer
  // cancels (ESC) or ends (the line held or went away, or ESC came while
  // the cancel itself waited). ran: the state whose send stopped.
  void SendStopped(YappState ran);
  void Result(std::string_view message);
  // Timeout's own message, or the one for ESC and unexpected packets.
  void CancelMessage();
  void FileFailed();
  // NR: the upload ends at once, the window saying why.
  void Refused();
  void ShowTextPacket();
  // The header's answer that starts the data; false when it cancelled.
  void StartData(const ResumeRequest& resume);
  // Download: the header read as the extension has it, and RT or RE sent.
  void AnswerHeaderWithSums(const HeaderFields& fields);
  void ShowResumed(long from);
  // The rows the waiting states share for events they have none of their
  // own for: their CN is taken, a TX is shown and the state runs again,
  // anything else cancels.
  void OtherEvent();

  serial::SerialPort& serial_;
  crtx::Console& console_;
  ClockWaits& waits_;
  crtx::ExitRoutine& exits_;
  crtx::ExitRoutine::HookId abandonHook_ = 0;
  TransferWindow window_;
  YappLink link_;

  dos::ByteFile TransferFile;
  ReceiveFile receive_;
  dos::PathText path_;
  std::int64_t fileSize_ = 0;
  // A data packet: type, length, up to a full block and its sum.
  std::array<std::uint8_t, kPacketBufferSize + 3> packet_{};
  std::string_view lastResult_;
  bool initTaken_ = false;
  bool yappC_ = false;
  long long modified_ = -1;  // the received header's time
};

}  // namespace yapp
