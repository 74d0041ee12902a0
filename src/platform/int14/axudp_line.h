// The AXUDP line under the built-in TNC: a UDP socket to one peer (a node's
// AXUDP port), carrying the frames that the radio side (AxudpRadio, our own
// link as on KISS) reads and writes as a KISS stream. A datagram from the
// peer becomes one KISS data frame; a KISS data frame from the radio side
// becomes one datagram; KISS parameter frames (TXDELAY and the like) have
// no transmitter to key and go nowhere.
//
// Only the peer's address and port are heard: the socket is connected to it,
// so the kernel drops what others send, and the source of every datagram is
// checked again before a byte of it is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ax25/axudp.h"
#include "ax25/kiss.h"

namespace int14 {

// A datagram's frame as one KISS data frame of port 0 into out; the count
// written, or 0 when the datagram is dropped (see ax25::AxudpFrameLength)
// or out has less than KissEncodedSize(ax25::kMaxFrameBytes) of room.
std::size_t DatagramToKiss(const std::uint8_t* datagram, std::size_t n, std::uint8_t* out,
                           std::size_t capacity);

// The radio side's KISS stream in, one datagram per data frame out.
class KissToDatagrams {
 public:
  // send(datagram, n) for each data frame the bytes complete.
  template <typename Send>
  void Feed(const std::uint8_t* data, std::size_t n, Send send) {
    for (std::size_t i = 0; i < n; ++i) {
      ax25::KissFrame k;
      if (!decoder_.Feed(data[i], k) || k.command != ax25::KissCommand::kData) continue;
      if (k.length > ax25::kMaxFrameBytes) continue;
      send(datagram_.data(), ax25::AxudpEncode(k.data, k.length, datagram_.data()));
    }
  }
  void Reset() { decoder_.Reset(); }

 private:
  ax25::KissDecoder decoder_;
  std::array<std::uint8_t, ax25::kMaxDatagramBytes> datagram_{};
};

}  // namespace int14
