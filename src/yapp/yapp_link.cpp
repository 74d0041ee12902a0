#include "yapp/yapp_link.h"

#include "yapp/yapp_c.h"

namespace yapp {

namespace {

// Second bytes of the two-byte packets.
constexpr std::uint8_t kSecondOne = 0x01;
constexpr std::uint8_t kSecondTwo = 0x02;
constexpr std::uint8_t kSecondThree = 0x03;
constexpr std::uint8_t kSecondFour = 0x04;
constexpr std::uint8_t kSecondFive = 0x05;

}  // namespace

YappLink::YappLink(serial::SerialPort& serial, ClockWaits& waits, crtx::Console& console,
                   IdleHook idle)
    : serial_(serial),
      waits_(waits),
      console_(console),
      idle_(std::move(idle)) {
  sendWaits_.nowMs = [this] { return waits_.MonotonicMs(); };
  sendWaits_.cancel = [this] {
    // Other keys are dropped, as in the byte wait.
    return console_.KeyAvailable() && console_.KeyRead() == kEscKey;
  };
}

bool YappLink::SendPacket(std::string_view bytes) {
  return SendPacket(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool YappLink::SendPacket(const std::uint8_t* data, std::size_t n) {
  if (!SendStream(data, n)) return false;
  serial_.SerialEndOfMessage(YappPort);
  return true;
}

bool YappLink::SendStream(const std::uint8_t* data, std::size_t n) {
  if (SendFailed()) return false;
  sendEnd_ = serial::SendBlock(serial_, YappPort, data, n, sendWaits_);
  return !SendFailed();
}

void YappLink::Idle() {
  if (idle_) {
    idle_();
  } else {
    waits_.SleepSlice();
  }
}

bool YappLink::WaitInput(std::uint8_t gapSeconds) {
  waits_.DeadlineStart(gapSeconds);
  for (;;) {
    bool keyTaken = false;
    if (console_.KeyAvailable()) {
      if (console_.KeyRead() == kEscKey) {
        CurrentEvent = YappEvent::None;
        return true;
      }
      keyTaken = true;  // other keys are dropped
    } else if (waits_.DeadlineReached()) {
      CurrentEvent = YappEvent::Timeout;
      return true;
    }
    if (serial_.SerialReady(YappPort)) return false;
    if (lineCheck_ && !lineCheck_()) {
      CurrentEvent = YappEvent::Timeout;
      return true;
    }
    if (!keyTaken) Idle();
  }
}

void YappLink::ReadBody(std::uint8_t gapSeconds) {
  if (WaitInput(gapSeconds)) return;
  const std::uint8_t length = serial_.SerialRead(YappPort);
  PacketLength = length;
  if (CurrentEvent == YappEvent::DT && length == 0) PacketLength = kPacketBufferSize;
  // A stop inside the body leaves CurrentEvent at Timeout or None, so no
  // handler ever sees a partly filled buffer as a packet.
  for (std::uint16_t i = 0; i < PacketLength; ++i) {
    if (WaitInput(gapSeconds)) return;
    PacketBuffer[i] = serial_.SerialRead(YappPort);
  }
  if (CurrentEvent == YappEvent::DT && checksums) {
    // A sum that never comes is a time-out like any missing byte.
    if (WaitInput(gapSeconds)) return;
    if (serial_.SerialRead(YappPort) != Checksum(PacketBuffer.data(), PacketLength)) {
      CurrentEvent = YappEvent::BadSum;
    }
  } else if (CurrentEvent == YappEvent::NR && yappC && IsResume(Body())) {
    CurrentEvent = YappEvent::RE;
  }
}

bool YappLink::ReadSecond(std::uint8_t gapSeconds, std::uint8_t& second) {
  if (WaitInput(gapSeconds)) return false;
  second = serial_.SerialRead(YappPort);
  return true;
}

void YappLink::ReadPacket(std::uint8_t gapSeconds) {
  CurrentEvent = YappEvent::None;
  PacketLength = 0;
  // The packet this read would answer never went (ESC while the line held
  // it, or the line gave out): no answer is waited for, and the ESC that
  // ended the send is not asked for again.
  if (SendFailed()) return;
  if (WaitInput(gapSeconds)) return;
  const std::uint8_t type = serial_.SerialRead(YappPort);
  std::uint8_t second = 0;
  switch (type) {
    case kTypeAck:
      if (!ReadSecond(gapSeconds, second)) return;
      switch (second) {
        case kSecondOne: CurrentEvent = YappEvent::RR; break;
        case kSecondTwo: CurrentEvent = YappEvent::RF; break;
        case kSecondThree: CurrentEvent = YappEvent::AF; break;
        case kSecondFour: CurrentEvent = YappEvent::AT; break;
        case kSecondFive: CurrentEvent = YappEvent::CA; break;
        case kSecondRT:
          if (yappC) CurrentEvent = YappEvent::RT;
          break;
        default: break;
      }
      return;
    case kTypeEnq:
      if (!ReadSecond(gapSeconds, second)) return;
      CurrentEvent = second == kSecondOne   ? YappEvent::SI
                     : second == kSecondTwo ? YappEvent::EnqTwo
                                            : YappEvent::EnqOther;
      return;
    case kTypeEof:
      if (!ReadSecond(gapSeconds, second)) return;
      if (second == kSecondOne) CurrentEvent = YappEvent::EF;
      return;
    case kTypeEot:
      if (!ReadSecond(gapSeconds, second)) return;
      if (second == kSecondOne) CurrentEvent = YappEvent::ET;
      return;
    case kTypeHeader: CurrentEvent = YappEvent::HD; break;
    case kTypeData: CurrentEvent = YappEvent::DT; break;
    case kTypeNotReady: CurrentEvent = YappEvent::NR; break;
    case kTypeCancel: CurrentEvent = YappEvent::CN; break;
    case kTypeText: CurrentEvent = YappEvent::TX; break;
    default: return;  // the byte is consumed as None
  }
  ReadBody(gapSeconds);
}

}  // namespace yapp
