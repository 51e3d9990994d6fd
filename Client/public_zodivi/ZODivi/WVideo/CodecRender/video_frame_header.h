// The 8-byte head of every encoded video frame sent between clients.
//
// One little-endian 64-bit word, written by the sender's encoder and read
// by every receiver before a frame is queued or decoded:
//
//   bits  0-3   codec id            bits 20-31  picture height / 8
//   bit   4     key frame           bits 32-58  time stamp, ms (27 bits)
//   bits  8-19  picture width / 8   bits 61-63  extra header bytes after
//                                                the word
//
// The time stamp is the sender's clock and wraps every 2^27 ms (about 37
// hours), so differences of time stamps are taken modulo 2^27. The payload
// starts after the word and its extra bytes; a frame with no payload byte is
// refused. ParseVideoFrameHeader is the only reader of these bits.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace wvideo {

inline constexpr uint32_t kVideoFrameHeaderSize = 8;
inline constexpr uint32_t kVideoFrameTimeBits = 27;
inline constexpr uint32_t kVideoFrameTimeMask = (1u << kVideoFrameTimeBits) - 1;

// The largest picture this program sends or decodes. The header could
// announce 32760 x 32760, and a decode buffer for that (1.6 GB) is never
// worth making for a peer's say-so.
inline constexpr uint32_t kMaxDecodeWidth = 4096;
inline constexpr uint32_t kMaxDecodeHeight = 4096;
inline constexpr uint32_t kMaxDecodePixels = 4096 * 2304;

struct VideoFrameHeaderV1 {
  uint8_t codec_id = 0;      // 0-15
  bool key_frame = false;
  uint32_t width8 = 0;       // 0-4095
  uint32_t height8 = 0;      // 0-4095
  uint32_t time_stamp = 0;   // 0-(2^27 - 1)
  uint8_t extra_bytes = 0;   // 0-7

  uint32_t Width() const { return width8 * 8; }
  uint32_t Height() const { return height8 * 8; }
  uint32_t PayloadOffset() const { return kVideoFrameHeaderSize + extra_bytes; }
  bool operator==(const VideoFrameHeaderV1&) const = default;
};

// The header of `frame`, or nothing when `frame` is null or holds no byte
// past the header and its extra bytes.
std::optional<VideoFrameHeaderV1> ParseVideoFrameHeader(const uint8_t* frame, uint32_t len);

// Writes the 8-byte word; fields wider than their bits are cut.
void WriteVideoFrameHeader(const VideoFrameHeaderV1& header, uint8_t out[kVideoFrameHeaderSize]);

// Whether a picture of the header's size may be decoded here: neither side
// 0, neither above kMaxDecodeWidth / kMaxDecodeHeight, at most
// kMaxDecodePixels in all (so 2304 x 4096 portrait passes too).
bool FitsDecodeLimit(const VideoFrameHeaderV1& header);

// `later` - `earlier` on the 27-bit time-stamp circle, 0 to 2^27 - 1.
inline uint32_t FrameTimeDiff(uint32_t later, uint32_t earlier) { return (later - earlier) & kVideoFrameTimeMask; }

}  // namespace wvideo
