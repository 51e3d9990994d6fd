// The FEC frame: a 16-bit little-endian head, then the stream's payload.
//
//   bits 0-9    group sequence number, 0-1023, wrapping to 0 after 1023
//   bit 10      set on the frame whose sub-sequence number is the last of
//               its group (n - 1)
//   bits 11-15  sub-sequence number in the group: 0 .. k - 1 for source
//               frames, k .. n - 1 for repair frames
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"

namespace avqos_transfer {

inline constexpr int kFecHeadLen = 2;
inline constexpr uint16_t kFecGroupCount = 1024;
// Payload bytes of one FEC frame at most (the packer's frame length and an
// audio sample alike).
inline constexpr int kFecMaxPayload = 1000;

inline uint16_t WFECFrame_GetSeqnum(const uint8_t* frame) { return GetLe16(frame) & 0x3FF; }
inline uint8_t WFECFrame_GetSubSeqnum(const uint8_t* frame) { return static_cast<uint8_t>(GetLe16(frame) >> 11); }
inline bool WFECFrame_IsLastSubSeqnum(const uint8_t* frame) { return (GetLe16(frame) >> 10) & 1; }
inline void WFECFrame_SetHead(uint8_t* frame, uint16_t seqnum, uint8_t sub_seqnum, bool last) {
  PutLe16(frame, static_cast<uint16_t>((seqnum & 0x3FF) | (last ? 0x400 : 0) | ((sub_seqnum & 0x1F) << 11)));
}

}  // namespace avqos_transfer
