#include "tncsim/station_yapp.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tncsim {

namespace {

constexpr std::string_view kNotReady = "Not ready";
constexpr std::string_view kCannotCreate = "Cannot create file";
constexpr std::string_view kCancelled = "Cancelled by station";
// Answers to GET that cannot be served.
constexpr std::string_view kNotAFileName = "Not a file name: ";
constexpr std::string_view kNoSuchFile = "No such file: ";
constexpr std::string_view kCannotRead = "Cannot read: ";
// Bytes that belong to no packet, as line noise would bring them.
constexpr std::array<std::uint8_t, 3> kStrayBytes{'#', '?', '#'};
constexpr std::size_t kDataAhead = 2 * 258;
// YAPP-C: an NR whose reason starts so is a resume answer (RE).
constexpr std::string_view kResumeStart{"R\0", 2};
constexpr std::string_view kResumeSums{"C\0", 2};
constexpr std::string_view kBadSum = "Checksum error";
constexpr std::uint8_t kAckRt = 0x06;

// Digits only, no more than limit; -1 otherwise.
long Digits(std::string_view text, long limit) {
  if (text.empty() || text.size() > 12) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= limit ? n : -1;
}

}  // namespace

std::string SafeFileName(std::string_view given) {
  const std::size_t cut = given.find_last_of("/\\:");
  if (cut != std::string_view::npos) given.remove_prefix(cut + 1);
  if (given.empty() || given.front() == '.' || given.size() > 255) return "";
  for (char c : given) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "";
  }
  return std::string(given);
}

StationYapp::~StationYapp() { CloseFiles(false); }

bool StationYapp::TakeDropRequest() {
  const bool d = drop_;
  drop_ = false;
  return d;
}

void StationYapp::SendControl(std::uint8_t type, std::uint8_t second) {
  std::array<std::uint8_t, 2> p;
  out_.PushAll(p.data(), YappControl(type, second, p.data()));
}

void StationYapp::SendBody(std::uint8_t type, const std::uint8_t* body, std::size_t n) {
  std::array<std::uint8_t, 258> p;
  out_.PushAll(p.data(), YappWithBody(type, body, n, p.data()));
}

void StationYapp::SendText(std::uint8_t type, const std::string& text) {
  SendBody(type, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool StationYapp::TxNow(YappPoint point) {
  if (bad_.txText.empty() || txDone_ || bad_.txAt != point) return false;
  txDone_ = true;
  SendText(kYappTx, bad_.txText);
  log_.Write("yapp-tx", bad_.txText);
  return true;
}

void StationYapp::Cancel(tnc::Micros now) {
  SendText(kYappCn, std::string(kCancelled));
  log_.Write("yapp-cancel-sent");
  CloseFiles(false);
  state_ = State::kWaitCa;
  deadline_ = now + kAnswerLimit;
}

void StationYapp::AnswerCancel() {
  if (bad_.noCa) return Finish("cancelled by peer, not answered");
  SendControl(kYappAck, 0x05);
  Finish("cancelled by peer");
}

void StationYapp::PeerReady(tnc::Micros now) {
  if (bad_.siOnce && state_ == State::kTxDelay) SendSi(now);
}

void StationYapp::Finish(const char* why) {
  CloseFiles(false);
  state_ = State::kIdle;
  deadline_ = tnc::kNever;
  reader_.Reset();
  log_.Write("yapp-end", why);
}

void StationYapp::CloseFiles(bool keepReceived) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // A station that resumes keeps what it got for the next try.
  if (!partPath_.empty() && !keepReceived && !bad_.answerRe) std::remove(partPath_.c_str());
  partPath_.clear();
}

void StationYapp::BreakLink() {
  broken_ = true;
  log_.Write("yapp-break", std::to_string(done_));
  drop_ = true;
  Finish("link broken");
}

std::string StationYapp::DateTimeField() const {
  // DOS packs the date in the high half (years from 1980, month, day) and
  // the time in the low one (hours, minutes, seconds halved).
  const time_t t = static_cast<time_t>(modified_);
  struct tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return "";
  const unsigned date = static_cast<unsigned>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const unsigned clock = static_cast<unsigned>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X%04X", date & 0xFFFF, clock & 0xFFFF);
  return hex;
}

void StationYapp::TakeResume(const YappPacket& p, tnc::Micros now) {
  std::string_view body(reinterpret_cast<const char*>(p.body.data()), p.length);
  body.remove_prefix(kResumeStart.size());
  const std::size_t nul = body.find('\0');
  const long from = nul == std::string_view::npos ? -1 : Digits(body.substr(0, nul), size_);
  if (from < 0) {
    log_.Write("yapp-bad-resume");
    Cancel(now);
    return;
  }
  sendAt_ = static_cast<std::size_t>(from);
  done_ = from;
  sums_ = body.substr(nul + 1).starts_with(kResumeSums);
  log_.Write("yapp-resume", std::to_string(from) + (sums_ ? " with sums" : ""));
  state_ = State::kTxData;
}

void StationYapp::Abandon(const char* why) {
  if (state_ != State::kIdle) Finish(why);
}

bool StationYapp::Misbehave(int at, tnc::Micros now) {
  if (bad_.cancelAt == at) {
    Cancel(now);
    return true;
  }
  if (bad_.stallAt == at) {
    log_.Write("yapp-stall");
    CloseFiles(false);
    state_ = State::kSwallow;
    deadline_ = now + kSilenceEnds;
    return true;
  }
  if (bad_.dropAt == at) {
    log_.Write("yapp-drop");
    drop_ = true;
    Finish("link dropped");
    return true;
  }
  return false;
}

void StationYapp::StartReceive(tnc::Micros now) {
  reader_.Reset();
  sums_ = false;
  reader_.SetChecksums(false);
  dataPackets_ = 0;
  txDone_ = strayDone_ = false;
  lastByte_ = now;
  log_.Write("yapp-receive");
  if (bad_.silent) {
    state_ = State::kSwallow;
    deadline_ = now + kSilenceEnds;
    return;
  }
  if (bad_.answerNr) {
    SendText(kYappNr, std::string(kNotReady));
    Finish("refused");
    return;
  }
  state_ = State::kRxWaitHeader;
  deadline_ = now + kIdleLimit;
  if (Misbehave(0, now)) return;
  YappPacket si;
  si.kind = YappKind::kSi;
  ReceiverPacket(si, now);
}

bool StationYapp::StartSend(const std::string& name, tnc::Micros now, std::string& why) {
  const std::string safe = SafeFileName(name);
  if (safe.empty() || safe != name) {
    why = std::string(kNotAFileName) + name;
    return false;
  }
  std::string path = dir_ + "/" + safe;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    // Names typed on a DOS machine come in capitals.
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, safe.c_str()) == 0) {
          path = dir_ + "/" + e->d_name;
          break;
        }
      }
      closedir(d);
    }
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = std::string(kNoSuchFile) + name;
    return false;
  }
  // The file is read whole now: the user's download may well create a file
  // of the same name in the same directory and empty it before we are done.
  std::FILE* in = st.st_size <= kMaxSendBytes ? std::fopen(path.c_str(), "rb") : nullptr;
  if (in == nullptr) {
    why = std::string(kCannotRead) + name;
    return false;
  }
  CloseFiles(false);
  sending_.resize(static_cast<std::size_t>(st.st_size));
  const std::size_t got = std::fread(sending_.data(), 1, sending_.size(), in);
  std::fclose(in);
  sending_.resize(got);
  sendAt_ = 0;
  sums_ = false;
  reader_.SetChecksums(false);
  modified_ = static_cast<long long>(st.st_mtime);
  name_ = safe;
  size_ = static_cast<long>(sending_.size());
  done_ = 0;
  dataPackets_ = 0;
  siTries_ = 0;
  txDone_ = strayDone_ = false;
  reader_.Reset();
  state_ = State::kTxDelay;
  // A sender that starts at once waits for the other side instead, for as
  // long as the repeated SI would have lasted.
  deadline_ = now + (bad_.siOnce ? kSiTries * kSiRepeat : kSendStartDelay);
  lastByte_ = now;
  log_.Write("yapp-send", name_ + " " + std::to_string(size_));
  return true;
}

void StationYapp::SendSi(tnc::Micros now) {
  if (siTries_ == 0) {
    if (bad_.silent) {
      state_ = State::kSwallow;
      deadline_ = now + kSilenceEnds;
      return;
    }
    if (Misbehave(0, now)) return;
    if (bad_.stray && !strayDone_) {
      strayDone_ = true;
      out_.PushAll(kStrayBytes.data(), kStrayBytes.size());
    }
    TxNow(YappPoint::kSi);
  }
  ++siTries_;
  SendControl(kYappEnq, 0x01);
  state_ = State::kTxWaitRr;
  deadline_ = now + (bad_.siOnce ? kAnswerLimit : kSiRepeat);
}

void StationYapp::SendHeader(tnc::Micros now) {
  TxNow(YappPoint::kHd);
  std::string body = name_;
  body += '\0';
  body += std::to_string(size_);
  body += '\0';
  if (bad_.yappc) {
    const std::string when = DateTimeField();
    if (!when.empty()) body += when + '\0';
  }
  SendText(kYappHd, body);
  state_ = State::kTxWaitRf;
  deadline_ = now + kAnswerLimit;
}

bool StationYapp::SendNextData(tnc::Micros now) {
  constexpr std::size_t kBlock = 256;
  std::size_t n = std::min(kBlock, sending_.size() - sendAt_);
  bool breakNow = false;
  // In 64 bits: a break point past a 32-bit size_t must not wrap onto the file.
  const auto at = static_cast<std::int64_t>(sendAt_);
  if (bad_.breakAt >= 0 && !broken_ && at + static_cast<std::int64_t>(n) >= bad_.breakAt &&
      at <= bad_.breakAt) {
    n = static_cast<std::size_t>(bad_.breakAt) - sendAt_;
    breakNow = true;
  }
  if (n > 0) {
    if (Misbehave(dataPackets_ + 1, now)) return false;
    SendBody(kYappDt, sending_.data() + sendAt_, n);
    if (sums_) {
      std::uint8_t sum = YappSum(sending_.data() + sendAt_, n);
      if (dataPackets_ + 1 == bad_.badSumAt) {
        ++sum;
        log_.Write("yapp-bad-sum-sent", std::to_string(dataPackets_ + 1));
      }
      out_.PushAll(&sum, 1);
    }
    sendAt_ += n;
    ++dataPackets_;
    done_ += static_cast<std::int64_t>(n);
  }
  if (breakNow) {
    BreakLink();
    return false;
  }
  if (n == kBlock) return true;
  TxNow(YappPoint::kEf);
  SendControl(kYappEf, 0x01);
  state_ = State::kTxWaitAf;
  deadline_ = now + kAnswerLimit;
  return false;
}

void StationYapp::FromLink(std::uint8_t b, tnc::Micros now) {
  lastByte_ = now;
  if (state_ == State::kSwallow) {
    deadline_ = now + kSilenceEnds;
    return;
  }
  YappPacket p;
  if (!reader_.Feed(b, p)) return;
  OnPacket(p, now);
}

void StationYapp::OnPacket(const YappPacket& p, tnc::Micros now) {
  switch (state_) {
    case State::kRxWaitHeader:
    case State::kRxData:
      deadline_ = now + kIdleLimit;
      ReceiverPacket(p, now);
      return;
    case State::kWaitCa:
      if (p.kind == YappKind::kCa) {
        Finish("cancelled");
      } else if (p.kind == YappKind::kCn) {
        AnswerCancel();
      }
      return;
    case State::kTxDelay:
    case State::kTxWaitRr:
    case State::kTxWaitRf:
    case State::kTxData:
    case State::kTxWaitAf:
    case State::kTxWaitAt:
      SenderPacket(p, now);
      return;
    case State::kIdle:
    case State::kSwallow:
      return;
  }
}

bool StationYapp::OpenReceived(const YappPacket& header) {
  std::string_view body(reinterpret_cast<const char*>(header.body.data()), header.length);
  const std::size_t nul = body.find('\0');
  const std::string name = SafeFileName(body.substr(0, nul));
  if (name.empty()) return false;
  CloseFiles(false);
  finalPath_ = dir_ + "/" + name;
  partPath_ = dir_ + "/." + name + ".part";
  done_ = 0;
  if (bad_.answerRe && nul != std::string_view::npos) {
    // What an earlier, broken upload left, if it can be the start of this file.
    const std::string_view rest = body.substr(nul + 1);
    const long size = Digits(rest.substr(0, rest.find('\0')), kMaxSendBytes);
    struct stat st{};
    if (size > 0 && lstat(partPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        st.st_size <= size) {
      done_ = static_cast<long>(st.st_size);
    }
  }
  file_ = std::fopen(partPath_.c_str(), done_ > 0 ? "ab" : "wb");
  if (file_ == nullptr) {
    partPath_.clear();
    done_ = 0;
    return false;
  }
  name_ = name;
  return true;
}

void StationYapp::ReceiverPacket(const YappPacket& p, tnc::Micros now) {
  if (p.kind == YappKind::kCn) return AnswerCancel();
  if (p.kind == YappKind::kTx) return;  // text for the operator; nobody reads it here
  if (state_ == State::kRxWaitHeader) {
    switch (p.kind) {
      case YappKind::kSi:
        if (TxNow(YappPoint::kSi)) return;
        if (bad_.stray && !strayDone_) {
          strayDone_ = true;
          out_.PushAll(kStrayBytes.data(), kStrayBytes.size());
        }
        SendControl(kYappAck, 0x01);  // RR, again for a repeated SI
        return;
      case YappKind::kHd:
        if (TxNow(YappPoint::kHd)) return;
        if (!OpenReceived(p)) {
          SendText(kYappNr, std::string(kCannotCreate));
          Finish("cannot create");
          return;
        }
        if (done_ > 0) {
          std::string re(kResumeStart);
          re += std::to_string(done_);
          re += '\0';
          if (bad_.yappc) re += kResumeSums;
          SendText(kYappNr, re);
          log_.Write("yapp-resume", std::to_string(done_));
          sums_ = bad_.yappc;
        } else if (bad_.yappc) {
          SendControl(kYappAck, kAckRt);
          sums_ = true;
        } else {
          SendControl(kYappAck, 0x02);  // RF
        }
        reader_.SetChecksums(sums_);
        state_ = State::kRxData;
        return;
      case YappKind::kEt:
        if (TxNow(YappPoint::kEt)) return;
        SendControl(kYappAck, 0x04);  // AT
        Finish("done");
        return;
      default:
        Cancel(now);
        return;
    }
  }
  switch (p.kind) {
    case YappKind::kDt: {
      if (!p.sumOk) {
        log_.Write("yapp-bad-sum", std::to_string(dataPackets_ + 1));
        SendText(kYappCn, std::string(kBadSum));
        CloseFiles(false);
        state_ = State::kWaitCa;
        deadline_ = now + kAnswerLimit;
        return;
      }
      std::size_t n = p.length;
      const bool breakNow = bad_.breakAt >= 0 && !broken_ && done_ + static_cast<std::int64_t>(n) >= bad_.breakAt;
      if (breakNow) n = static_cast<std::size_t>(std::max<std::int64_t>(0, bad_.breakAt - done_));
      if (file_ != nullptr) std::fwrite(p.body.data(), 1, n, file_);
      done_ += static_cast<long>(n);
      ++dataPackets_;
      if (breakNow) return BreakLink();
      Misbehave(dataPackets_, now);
      return;
    }
    case YappKind::kEf: {
      if (TxNow(YappPoint::kEf)) return;
      bool ok = file_ != nullptr && std::fclose(file_) == 0;
      file_ = nullptr;
      ok = ok && std::rename(partPath_.c_str(), finalPath_.c_str()) == 0;
      if (!ok) std::remove(partPath_.c_str());
      partPath_.clear();
      log_.Write(ok ? "yapp-received" : "yapp-write-failed",
                 name_ + " " + std::to_string(done_));
      SendControl(kYappAck, 0x03);  // AF
      state_ = State::kRxWaitHeader;
      return;
    }
    default:
      Cancel(now);
      return;
  }
}

void StationYapp::SenderPacket(const YappPacket& p, tnc::Micros now) {
  if (p.kind == YappKind::kCn) return AnswerCancel();
  if (p.kind == YappKind::kTx) return;
  switch (state_) {
    case State::kTxDelay:
      return;  // nothing asked yet
    case State::kTxWaitRr:
      if (p.kind == YappKind::kRr) {
        SendHeader(now);
      } else if (p.kind == YappKind::kRf) {
        state_ = State::kTxData;
      } else if (p.kind == YappKind::kNr) {
        Finish("refused");
      }
      return;  // anything else may be left over from before the transfer
    case State::kTxWaitRf:
      if (p.kind == YappKind::kRf) {
        state_ = State::kTxData;
      } else if (bad_.yappc && p.kind == YappKind::kRt) {
        sums_ = true;
        log_.Write("yapp-sums");
        state_ = State::kTxData;
      } else if (bad_.yappc && p.kind == YappKind::kNr &&
                 std::string_view(reinterpret_cast<const char*>(p.body.data()), p.length)
                     .starts_with(kResumeStart)) {
        TakeResume(p, now);
      } else if (p.kind == YappKind::kNr) {
        Finish("refused");
      } else if (p.kind != YappKind::kRr) {  // an RR to a repeated SI
        Cancel(now);
      }
      return;
    case State::kTxWaitAf:
      if (p.kind == YappKind::kAf) {
        TxNow(YappPoint::kEt);
        SendControl(kYappEt, 0x01);
        state_ = State::kTxWaitAt;
        deadline_ = now + kAnswerLimit;
      } else {
        Cancel(now);
      }
      return;
    case State::kTxWaitAt:
      Finish(p.kind == YappKind::kAt ? "done" : "done without AT");
      return;
    default:
      Cancel(now);
      return;
  }
}

void StationYapp::Step(tnc::Micros now) {
  // Data is made as the link takes it, a packet or two ahead, so that an
  // answer from the other side (a CN) is not queued behind the whole file.
  while (state_ == State::kTxData && out_.Size() < kDataAhead) {
    if (!SendNextData(now)) break;
  }
  if (now < deadline_) return;
  switch (state_) {
    case State::kTxDelay:
      if (bad_.siOnce) return Finish("offer not taken");
      SendSi(now);
      return;
    case State::kTxWaitRr:
      if (siTries_ >= kSiTries || bad_.siOnce) return Finish("no answer to SI");
      SendSi(now);
      return;
    case State::kTxWaitRf:
    case State::kTxWaitAf:
    case State::kRxWaitHeader:
    case State::kRxData:
      Cancel(now);
      return;
    case State::kTxWaitAt:
      Finish("done without AT");
      return;
    case State::kWaitCa:
    case State::kSwallow:
      Finish("timed out");
      return;
    case State::kTxData:
    case State::kIdle:
      return;
  }
}

void StationYapp::OutputHeld(tnc::Micros now) {
  const bool awaitsAnswer =
      state_ == State::kTxWaitRf || state_ == State::kTxWaitAf || state_ == State::kTxWaitAt;
  if (awaitsAnswer) deadline_ = std::max(deadline_, now + kAnswerLimit);
}

tnc::Micros StationYapp::NextDeadline() const {
  // Sending data waits for room in the output, which only the link makes.
  if (state_ == State::kIdle || state_ == State::kTxData) return tnc::kNever;
  return deadline_;
}

}  // namespace tncsim
