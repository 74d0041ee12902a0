// AX.25 frames as plain data, and their bytes without flags and FCS (as KISS
// and AGW carry them): destination, source, up to eight digipeaters, the
// control field (one byte in modulo 8, two for I and S frames in modulo 128),
// the PID of I and UI frames, and the information field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/address.h"

namespace ax25 {

inline constexpr std::size_t kMaxDigis = 8;
inline constexpr std::size_t kMaxInfo = 256;  // N1, the largest information field
inline constexpr std::uint8_t kPidNoLayer3 = 0xF0;
// Destination, source, eight digipeaters, two control bytes, PID, information.
inline constexpr std::size_t kMaxFrameBytes = (2 + kMaxDigis) * kAddressBytes + 3 + kMaxInfo;

enum class Modulo : std::uint8_t { k8 = 8, k128 = 128 };

enum class FrameType : std::uint8_t {
  kI,
  kRr,
  kRnr,
  kRej,
  kSabm,
  kSabme,
  kDisc,
  kDm,
  kUa,
  kFrmr,
  kUi,
  kSrej,  // selective reject (modulo 128 links that negotiated it)
  kXid,   // exchange identification: the link's parameters (AX.25 2.2)
};

struct Digipeater {
  Address address;
  bool repeated = false;  // the has-been-repeated bit
};

struct Path {
  std::array<Digipeater, kMaxDigis> digis{};
  std::uint8_t count = 0;
};

struct Frame {
  Address destination;
  Address source;
  Path path;
  // Command or response, from the C/R bits of destination and source (1 0 a
  // command, 0 1 a response; the old forms 0 0 and 1 1 read as commands).
  bool command = true;
  FrameType type = FrameType::kUi;
  bool pollFinal = false;
  std::uint8_t ns = 0;  // I frames
  std::uint8_t nr = 0;  // I and S frames
  std::uint8_t pid = kPidNoLayer3;  // I and UI frames
  std::array<std::uint8_t, kMaxInfo> info{};
  std::size_t infoLength = 0;  // I, UI, FRMR and XID frames
};

inline bool IsSupervisory(FrameType t) {
  return t == FrameType::kRr || t == FrameType::kRnr || t == FrameType::kRej || t == FrameType::kSrej;
}

// Whether the frame type carries a PID and an information field.
inline bool CarriesInfo(FrameType t) { return t == FrameType::kI || t == FrameType::kUi; }
// Whether the frame type has an information field without a PID.
inline bool CarriesBareInfo(FrameType t) { return t == FrameType::kFrmr || t == FrameType::kXid; }

// The bytes of the frame into out (kMaxFrameBytes is always enough); returns
// their count. Sequence numbers are taken modulo the link's modulus.
std::size_t EncodeFrame(const Frame& f, Modulo modulo, std::uint8_t* out);

// Reads a frame; false for anything that is not a well-formed frame: too
// short, an address without the end mark in time, more than eight
// digipeaters, an unknown control field, information where the type has none
// or more than kMaxInfo bytes of it. The modulus says how many control bytes
// I and S frames have.
bool DecodeFrame(const std::uint8_t* data, std::size_t n, Modulo modulo, Frame& out);

// The frame of the kind with the addresses of a reply: destination and
// source swapped, the digipeater path reversed with its bits cleared.
void ReplyAddresses(const Frame& received, Frame& reply);

}  // namespace ax25
