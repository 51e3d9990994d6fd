// The frame-header reader against hand-written words, and the decode limit.
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"

#include <gtest/gtest.h>

#include <vector>

using wvideo::ParseVideoFrameHeader;
using wvideo::VideoFrameHeaderV1;

namespace {

std::vector<uint8_t> Word(uint64_t word, size_t total) {
  std::vector<uint8_t> frame(total, 0xAB);
  for (int i = 0; i < 8 && i < static_cast<int>(total); ++i) frame[i] = static_cast<uint8_t>(word >> (8 * i));
  return frame;
}

TEST(VideoFrameHeaderTest, ReadsEveryFieldFromItsBits) {
  struct Case {
    uint64_t word;
    uint8_t codec;
    bool key;
    uint32_t w8, h8, ts;
    uint8_t extra;
  };
  const Case cases[] = {
      // 640x480 H.264 key frame at 1000 ms.
      {0x000003E8'03C05013ull, 3, true, 80, 60, 1000, 0},
      // Every bit of every field set; the unused bits 5-7 and 59-60 too.
      {0xFFFFFFFF'FFFFFFFFull, 15, true, 4095, 4095, (1u << 27) - 1, 7},
      // Only the unused bits: all fields 0.
      {0x18000000'000000E0ull, 0, false, 0, 0, 0, 0},
      // Width and height are 12 bits each: bit 19 belongs to the width.
      {0x00000000'00080000ull, 0, false, 2048, 0, 0, 0},
      {0x00000000'80000000ull, 0, false, 0, 2048, 0, 0},
      // The time stamp's top bit (58) and the extra count's low bit (61).
      {0x24000000'00000002ull, 2, false, 0, 0, 1u << 26, 1},
  };
  for (const Case& c : cases) {
    auto frame = Word(c.word, 8 + c.extra + 1);
    auto h = ParseVideoFrameHeader(frame.data(), static_cast<uint32_t>(frame.size()));
    ASSERT_TRUE(h) << std::hex << c.word;
    EXPECT_EQ(h->codec_id, c.codec) << std::hex << c.word;
    EXPECT_EQ(h->key_frame, c.key) << std::hex << c.word;
    EXPECT_EQ(h->width8, c.w8) << std::hex << c.word;
    EXPECT_EQ(h->height8, c.h8) << std::hex << c.word;
    EXPECT_EQ(h->time_stamp, c.ts) << std::hex << c.word;
    EXPECT_EQ(h->extra_bytes, c.extra) << std::hex << c.word;
    EXPECT_EQ(h->PayloadOffset(), 8u + c.extra);
    // What is read writes back to the same fields.
    uint8_t again[8];
    wvideo::WriteVideoFrameHeader(*h, again);
    EXPECT_EQ(ParseVideoFrameHeader(again, 8 + 8), h) << std::hex << c.word;
  }
}

TEST(VideoFrameHeaderTest, AFrameNeedsAPayloadByteAfterItsExtraBytes) {
  struct Case {
    uint8_t extra;
    uint32_t len;
    bool accepted;
  };
  const Case cases[] = {{0, 0, false}, {0, 7, false}, {0, 8, false}, {0, 9, true},
                        {3, 11, false}, {3, 12, true}, {7, 15, false}, {7, 16, true}};
  for (const Case& c : cases) {
    auto frame = Word(static_cast<uint64_t>(c.extra) << 61 | 0x1013, std::max<uint32_t>(c.len, 8));
    EXPECT_EQ(ParseVideoFrameHeader(frame.data(), c.len).has_value(), c.accepted) << int(c.extra) << " " << c.len;
  }
  EXPECT_FALSE(ParseVideoFrameHeader(nullptr, 100));
}

TEST(VideoFrameHeaderTest, DecodeLimitRefusesWhatNoSenderHereMakes) {
  struct Case {
    uint32_t w8, h8;
    bool fits;
  };
  const Case cases[] = {
      {80, 60, true},     {512, 288, true},  {288, 512, true},  // 4096x2304 either way
      {1, 1, true},       {0, 60, false},    {80, 0, false},
      {4095, 60, false},  {80, 4095, false}, {4095, 4095, false},
      {513, 8, false},    {512, 289, false},  // 4104 wide; 4096x2312 is above the pixel cap
  };
  for (const Case& c : cases) {
    VideoFrameHeaderV1 h;
    h.width8 = c.w8;
    h.height8 = c.h8;
    EXPECT_EQ(wvideo::FitsDecodeLimit(h), c.fits) << c.w8 << "x" << c.h8;
  }
}

TEST(VideoFrameHeaderTest, TimeDifferencesWrapWithTheTwentySevenBitClock) {
  EXPECT_EQ(wvideo::FrameTimeDiff(100, 50), 50u);
  EXPECT_EQ(wvideo::FrameTimeDiff(10, wvideo::kVideoFrameTimeMask - 9), 20u);
}

}  // namespace
