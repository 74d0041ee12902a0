// The byte level of YAPP: packets written to the serial port, received bytes
// awaited with a time-out and with ESC as a way out, and one incoming packet
// read and classified into a YappEvent.
//
// There is no resynchronisation: one ReadPacket consumes one type byte and
// whatever belongs to it; the state machine decides what an event means in
// its state. With the checksum extension on, RT and RE are events of their
// own, and once checksums are agreed every data packet ends with its sum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/crtx/console.h"
#include "serial/block_send.h"
#include "serial/serial_port.h"
#include "yapp/clock_waits.h"
#include "yapp/yapp_state.h"

namespace yapp {

// Packet type bytes.
inline constexpr std::uint8_t kTypeHeader = 0x01;
inline constexpr std::uint8_t kTypeData = 0x02;
inline constexpr std::uint8_t kTypeEof = 0x03;
inline constexpr std::uint8_t kTypeEot = 0x04;
inline constexpr std::uint8_t kTypeEnq = 0x05;
inline constexpr std::uint8_t kTypeAck = 0x06;
inline constexpr std::uint8_t kTypeText = 0x10;
inline constexpr std::uint8_t kTypeNotReady = 0x15;
inline constexpr std::uint8_t kTypeCancel = 0x18;

// The fixed two-byte packets this side sends.
inline constexpr std::string_view kPacketSI = "\x05\x01";
inline constexpr std::string_view kPacketRR = "\x06\x01";
inline constexpr std::string_view kPacketRF = "\x06\x02";
inline constexpr std::string_view kPacketAF = "\x06\x03";
inline constexpr std::string_view kPacketAT = "\x06\x04";
inline constexpr std::string_view kPacketCA = "\x06\x05";
inline constexpr std::string_view kPacketEF = "\x03\x01";
inline constexpr std::string_view kPacketET = "\x04\x01";
// A cancel always goes out without a reason.
inline constexpr std::string_view kPacketCN{"\x18\x00", 2};

inline constexpr std::uint8_t kEscKey = 27;
// A DT length byte of 0 stands for a full block.
inline constexpr std::size_t kPacketBufferSize = 256;

class YappLink {
 public:
  // Called after a pass of the byte wait found nothing: the platform's idle
  // wait (returns on a key, a received byte, or at the deadline of the
  // seconds clock that the wait runs on). Null: a short sleep.
  using IdleHook = std::function<void()>;

  YappLink(serial::SerialPort& serial, ClockWaits& waits, crtx::Console& console,
           IdleHook idle = nullptr);

  // Asked while the byte wait finds nothing whether the line is still up; a
  // lost line ends the wait as a time-out would. None: it always is.
  using LineCheck = std::function<bool()>;
  void SetLineCheck(LineCheck check) { lineCheck_ = std::move(check); }

  // The wait for room on a line that holds its input (the idle wait's);
  // none: the service's own, briefly.
  using RoomWait = std::function<void(std::uint8_t port)>;
  void SetRoomWait(RoomWait wait) { sendWaits_.waitRoom = std::move(wait); }
  // Told how long the line has held, once it has for a few seconds (0: it
  // takes bytes again).
  using HoldShow = std::function<void(std::uint32_t seconds)>;
  void SetHoldShow(HoldShow show) { sendWaits_.holding = std::move(show); }

  // The bytes in order on YappPort, nothing added, in one write where the
  // line's pacing allows; a line that holds its input is waited for (with
  // ESC read). False when the packet did not all go: SendFailed then says
  // why, and later packets are not sent until ClearSendFailed.
  // SendPacket ends a message: nothing follows until the other side answers
  // (or the transfer ends), so the line is told, and a TNC of our own sends
  // it at once instead of waiting out PACTIME. SendStream is for bytes that
  // more follow at once (data packets, a packet's type and length), which
  // the TNC cuts into full frames.
  bool SendPacket(std::string_view bytes);
  bool SendPacket(const std::uint8_t* data, std::size_t n);
  bool SendStream(const std::uint8_t* data, std::size_t n);
  bool SendFailed() const { return sendEnd_ != serial::SendEnd::kSent; }
  serial::SendEnd SendEnded() const { return sendEnd_; }
  void ClearSendFailed() { sendEnd_ = serial::SendEnd::kSent; }

  // gapSeconds is the longest wait for each byte, started anew for every
  // one: the limit is on the gap, not the packet.
  // False when a received byte is waiting; true when the read must stop,
  // with CurrentEvent Timeout (no byte in time) or None (ESC).
  bool WaitInput(std::uint8_t gapSeconds);
  // The length byte and the body into PacketBuffer / PacketLength.
  void ReadBody(std::uint8_t gapSeconds);
  // One packet; its event in CurrentEvent, a body in PacketBuffer.
  void ReadPacket(std::uint8_t gapSeconds);

  std::string_view Body() const {
    return {reinterpret_cast<const char*>(PacketBuffer.data()), PacketLength};
  }

  std::uint8_t YappPort = 0;
  // The extension is on: RT and RE are read as such, not as None and NR.
  bool yappC = false;
  // Data packets carry a checksum byte after the data.
  bool checksums = false;
  std::array<std::uint8_t, kPacketBufferSize> PacketBuffer{};
  std::uint16_t PacketLength = 0;
  YappEvent CurrentEvent = YappEvent::None;

 private:
  // Reads the second byte of a two-byte packet; false when the read stopped.
  bool ReadSecond(std::uint8_t gapSeconds, std::uint8_t& second);
  void Idle();

  serial::SerialPort& serial_;
  ClockWaits& waits_;
  crtx::Console& console_;
  IdleHook idle_;
  LineCheck lineCheck_;
  serial::SendWaits sendWaits_;
  serial::SendEnd sendEnd_ = serial::SendEnd::kSent;
};

}  // namespace yapp
