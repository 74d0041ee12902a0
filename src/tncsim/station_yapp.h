// StationYapp: the remote station's side of a YAPP transfer, both ways.
// It receives any file sent to it into its directory, and sends a file from
// there when asked. Bytes from the link go in, packets go into the station's
// output queue; time is given with every step.
//
// It is written apart from the terminal's YAPP (src/yapp) on purpose, packet
// codes and all: it is the other side that the terminal's transfers are
// tested against, so a misreading shared by both could not hide here.
//
// Switches make it misbehave for tests. "Packet N" counts data packets from
// 1; N = 0 means at the start (the SI).
//
// With yappc the station speaks YAPP-C, in its own code like the rest: it
// answers a header with RT and checks every sum, takes RT and RE to its own
// header, and sends its file's date and time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ring.h"
#include "tnc/event_log.h"
#include "tnc/tnc_time.h"
#include "tncsim/yapp_packets.h"

namespace tncsim {

// The packets at which a TX text may be put in.
enum class YappPoint : std::uint8_t { kSi, kHd, kEf, kEt };

struct YappMisbehaviour {
  bool answerNr = false;      // receiver: answer SI with NR
  int cancelAt = -1;          // send CN at packet N
  std::string txText;         // send this TX text (once) ...
  YappPoint txAt = YappPoint::kSi;  // ... instead of answering / before sending this packet
  bool silent = false;        // answer no YAPP packet at all
  bool stray = false;         // stray bytes before the first answer / the SI
  int stallAt = -1;           // stop answering / sending at packet N
  int dropAt = -1;            // drop the link at packet N
  bool siOnce = false;        // sender: one SI, as soon as the other side is ready; no repeat
  bool noCa = false;          // answer a CN by going silent (no CA)
  bool yappc = false;         // speak YAPP-C (checksums, resume, file times)
  bool answerRe = false;      // receiver: RE for a file it holds part of; keep parts
  int badSumAt = -1;          // sender with sums: a wrong sum at packet N
  std::int64_t breakAt = -1;         // drop the link at file byte N (once)
};

using StationOut = vexal::Ring<std::uint8_t, 16384>;

class StationYapp {
 public:
  // Longest gap between bytes before a transfer is given up.
  static constexpr tnc::Micros kIdleLimit = 150 * tnc::kMicrosPerSecond;
  // A silent or stalled station swallows bytes until this much quiet.
  static constexpr tnc::Micros kSilenceEnds = 30 * tnc::kMicrosPerSecond;
  // After GET, the time the user has to start the download, and the SI repeat.
  static constexpr tnc::Micros kSendStartDelay = 3 * tnc::kMicrosPerSecond;
  static constexpr tnc::Micros kSiRepeat = 5 * tnc::kMicrosPerSecond;
  static constexpr int kSiTries = 24;
  // Answers for acknowledgements wait this long before the transfer is cancelled.
  static constexpr tnc::Micros kAnswerLimit = 120 * tnc::kMicrosPerSecond;
  // Largest file GET sends (it is read whole when asked for).
  static constexpr long kMaxSendBytes = 64L << 20;

  StationYapp(const std::string& dir, const YappMisbehaviour& misbehaviour, tnc::EventLog& log,
              StationOut& out)
      : dir_(dir), bad_(misbehaviour), log_(log), out_(out) {}
  ~StationYapp();
  StationYapp(const StationYapp&) = delete;
  StationYapp& operator=(const StationYapp&) = delete;

  bool Active() const { return state_ != State::kIdle; }
  // A file is on offer and nobody has taken it yet.
  bool Offering() const { return state_ == State::kTxDelay || state_ == State::kTxWaitRr; }
  // The link should be dropped (a switch says so); cleared by reading it.
  bool TakeDropRequest();

  // An SI came in while chatting (its two bytes already read).
  void StartReceive(tnc::Micros now);
  // Sends name (a plain name in the directory). False, with a reason in
  // why, when there is no such file.
  bool StartSend(const std::string& name, tnc::Micros now, std::string& why);
  // The other side is ready for the transfer (its TNC is transparent): a
  // sender that starts at once (siOnce) sends its SI now.
  void PeerReady(tnc::Micros now);
  // Bytes from the link while Active().
  void FromLink(std::uint8_t b, tnc::Micros now);
  // Timers and data packets; call after input and whenever time passes.
  void Step(tnc::Micros now);
  // What the station sent still waits to go on the air (the modem program or
  // the link holds it): the answer to it cannot be due yet, so the wait for
  // it counts from now. On a slow channel a whole file may be queued before
  // its EF leaves.
  void OutputHeld(tnc::Micros now);
  tnc::Micros NextDeadline() const;
  // The link went away, or the user chats on: whatever was in progress ends.
  void Abandon(const char* why = "link lost");

 private:
  enum class State : std::uint8_t {
    kIdle,
    kRxWaitHeader, kRxData, kWaitCa, kSwallow,
    kTxDelay, kTxWaitRr, kTxWaitRf, kTxData, kTxWaitAf, kTxWaitAt,
  };

  void OnPacket(const YappPacket& p, tnc::Micros now);
  void ReceiverPacket(const YappPacket& p, tnc::Micros now);
  void SenderPacket(const YappPacket& p, tnc::Micros now);
  bool Misbehave(int at, tnc::Micros now);  // true when a switch took over
  void SendControl(std::uint8_t type, std::uint8_t second);
  void SendBody(std::uint8_t type, const std::uint8_t* body, std::size_t n);
  void SendText(std::uint8_t type, const std::string& text);
  void SendSi(tnc::Micros now);
  void SendHeader(tnc::Micros now);
  bool SendNextData(tnc::Micros now);
  void Cancel(tnc::Micros now);          // our CN, then wait for CA
  void AnswerCancel();              // their CN: our CA, and the end
  void Finish(const char* why);
  void CloseFiles(bool keepReceived);
  bool OpenReceived(const YappPacket& header);
  bool TxNow(YappPoint point);  // the TX switch applies at this point (once)
  // Answers to our header in YAPP-C: RT, or RE with the offset to send from.
  void TakeResume(const YappPacket& p, tnc::Micros now);
  // The break switch: the link is dropped now (once in the station's life).
  void BreakLink();
  std::string DateTimeField() const;

  std::string dir_;
  YappMisbehaviour bad_;
  tnc::EventLog& log_;
  StationOut& out_;
  YappReader reader_;
  State state_ = State::kIdle;
  tnc::Micros deadline_ = tnc::kNever;
  tnc::Micros lastByte_ = 0;
  int dataPackets_ = 0;
  int siTries_ = 0;
  bool txDone_ = false;
  bool strayDone_ = false;
  bool drop_ = false;
  bool sums_ = false;     // data packets carry a checksum byte
  bool broken_ = false;   // the break switch has struck
  long long modified_ = 0;  // the file being sent: its time of change

  std::FILE* file_ = nullptr;  // the file being received
  std::vector<std::uint8_t> sending_;  // the file being sent
  std::size_t sendAt_ = 0;
  std::string partPath_;   // the file being received, under a hidden name
  std::string finalPath_;  // where it goes once complete
  std::string name_;
  long size_ = 0;
  std::int64_t done_ = 0;
};

// The base name of a name given by a peer, or "" when there is none that is
// safe to use as a file in the station's directory (no separators, no dot
// files, no control bytes).
std::string SafeFileName(std::string_view given);

}  // namespace tncsim
