/*
 * Packs and unpacks the frame header by shifting a single 64-bit word, so neither direction
 * depends on the host's byte order or struct padding.
 */
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"

namespace wvideo {

std::optional<VideoFrameHeaderV1> ParseVideoFrameHeader(const uint8_t* frame, uint32_t len) {
  if (frame == nullptr || len < kVideoFrameHeaderSize) return std::nullopt;
  uint64_t word = 0;
  for (uint32_t i = 0; i < kVideoFrameHeaderSize; ++i) word |= static_cast<uint64_t>(frame[i]) << (8 * i);
  VideoFrameHeaderV1 header;
  header.codec_id = static_cast<uint8_t>(word & 0xF);
  header.key_frame = ((word >> 4) & 1) != 0;
  header.width8 = static_cast<uint32_t>((word >> 8) & 0xFFF);
  header.height8 = static_cast<uint32_t>((word >> 20) & 0xFFF);
  header.time_stamp = static_cast<uint32_t>((word >> 32) & kVideoFrameTimeMask);
  header.extra_bytes = static_cast<uint8_t>(word >> 61);
  // Checked last because the extra byte count comes from the word itself: with 2 extra bytes the
  // payload starts at 10, so 11 bytes is the shortest length accepted.
  if (len <= header.PayloadOffset()) return std::nullopt;
  return header;
}

void WriteVideoFrameHeader(const VideoFrameHeaderV1& header, uint8_t out[kVideoFrameHeaderSize]) {
  // Masking before the shift keeps a too-wide value out of its neighbour's bits; bits 5-7 and
  // 59-60 stay zero.
  const uint64_t word = (static_cast<uint64_t>(header.codec_id) & 0xF) |
                        (static_cast<uint64_t>(header.key_frame ? 1 : 0) << 4) |
                        ((static_cast<uint64_t>(header.width8) & 0xFFF) << 8) |
                        ((static_cast<uint64_t>(header.height8) & 0xFFF) << 20) |
                        ((static_cast<uint64_t>(header.time_stamp) & kVideoFrameTimeMask) << 32) |
                        ((static_cast<uint64_t>(header.extra_bytes) & 0x7) << 61);
  for (uint32_t i = 0; i < kVideoFrameHeaderSize; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
}

bool FitsDecodeLimit(const VideoFrameHeaderV1& header) {
  const uint64_t w = header.Width();
  const uint64_t h = header.Height();
  // The area is a separate limit: 4096 x 4096 passes both side checks, but its 16777216 pixels
  // exceed 9437184.
  return w != 0 && h != 0 && w <= kMaxDecodeWidth && h <= kMaxDecodeHeight && w * h <= kMaxDecodePixels;
}

}  // namespace wvideo
