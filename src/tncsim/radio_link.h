// The radio channel between the TNC and the remote station: one queue of
// frames per direction, each frame on the air for its bits at the link rate
// and delivered a fixed delay after its last bit. Frames follow each other
// back to back, so a busy direction carries exactly the link rate.
//
// Air time counts 8 bits per data byte and a fixed size for the link's own
// control frames; the framing overhead of a real radio is left out so that
// the rate set is the rate seen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tnc/tnc_time.h"

namespace tncsim {

enum class FrameKind : std::uint8_t {
  kData,        // payload bytes of a connected link
  kConnect,     // payload: the called station's call
  kConnectAck,  // the called station accepts
  kDisconnect,  // either side ends the link
};

inline constexpr std::size_t kMaxFrameBytes = 256;
// Bytes of air time a control frame costs.
inline constexpr std::size_t kControlFrameBytes = 16;

struct Frame {
  FrameKind kind = FrameKind::kData;
  std::uint16_t length = 0;
  std::array<std::uint8_t, kMaxFrameBytes> data{};
  tnc::Micros deliverAt = 0;
};

struct LinkTiming {
  std::uint32_t rateBitsPerSecond = 9600;  // 0: no air time at all
  tnc::Micros delay = 0;
};

class LinkDirection {
 public:
  static constexpr std::size_t kFrames = 64;
  // Data frames a sender keeps queued at most, as a TNC has a few frames
  // outstanding: more would only hold minutes of data between the ends at a
  // slow rate, and answers behind it. The rest of the queue is for the link's
  // own control frames, which therefore always find room.
  static constexpr std::size_t kDataWindow = 8;

  void SetTiming(const LinkTiming& timing) { timing_ = timing; }
  std::size_t FreeFrames() const { return kFrames - count_; }
  bool DataRoom() const { return count_ < kDataWindow; }
  bool Empty() const { return count_ == 0; }

  // Queues a frame (payload cut at kMaxFrameBytes). False when the queue is full.
  bool Send(FrameKind kind, const std::uint8_t* data, std::size_t n, tnc::Micros now);
  // The oldest frame once it has arrived, or nullptr.
  const Frame* Arrived(tnc::Micros now) const;
  void PopFront();
  // When the oldest frame arrives (tnc::kNever when none waits).
  tnc::Micros NextArrival() const;
  void Clear();

 private:
  tnc::Micros AirTime(std::size_t bytes);

  LinkTiming timing_;
  std::array<Frame, kFrames> frames_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  tnc::Micros busyUntil_ = 0;
  // Air time is counted in bit-microseconds and carried over, so that rounding
  // does not add up over many frames.
  std::uint64_t remainder_ = 0;
};

struct RadioLink {
  LinkDirection up;    // TNC to station
  LinkDirection down;  // station to TNC

  void SetTiming(const LinkTiming& timing) {
    up.SetTiming(timing);
    down.SetTiming(timing);
  }
};

}  // namespace tncsim
