// Frame headers between the sources' current format and the legacy format,
// in both directions, with the legacy audio codec-code table.
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace wmultiavmp;
using MediaFrameHeaderBytes = std::vector<uint8_t>;

// The top byte is widened to uint32_t before its shift, because as a promoted int a value of 0x80
// or more would run into the sign bit. Bytes 21 43 65 F7 give 0xF7654321.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// `extra` is stored in the header and also adds that many bytes ahead of the payload, so length
// and header agree: extra 3 with payload 100 gives 6 + 3 + 100 = 109 bytes. The filler counts up
// from 0xA0, so a payload read from a neighbouring offset shows.
MediaFrameHeaderBytes AudioFrame(uint8_t codec, uint8_t duration_idx, uint8_t extra, uint32_t payload, uint32_t ts = 0x5ABCDEF) {
  AudioHeader h;
  h.codec = codec;
  h.duration_idx = duration_idx;
  h.extra = extra;
  h.time_stamp = ts;
  MediaFrameHeaderBytes f;
  auto word = MakeAudioHeader(h);
  f.insert(f.end(), word.begin(), word.end());
  for (uint32_t i = 0; i < extra + payload; ++i) f.push_back(static_cast<uint8_t>(0xA0 + i));
  return f;
}

// The filler steps by 7 and repeats after 256 bytes, so a payload copied from a slightly wrong
// offset does not compare equal.
MediaFrameHeaderBytes VideoFrame(uint8_t type, uint16_t w, uint16_t h, uint8_t extra, uint32_t payload, uint32_t ts) {
  VideoHeader v;
  v.frame_type = type;
  v.width = w;
  v.height = h;
  v.extra = extra;
  v.time_stamp = ts;
  MediaFrameHeaderBytes f;
  auto word = MakeVideoHeader(v);
  f.insert(f.end(), word.begin(), word.end());
  for (uint32_t i = 0; i < extra + payload; ++i) f.push_back(static_cast<uint8_t>(i * 7));
  return f;
}

// The rows sit on both sides of the steps between codes. Codec 2 at 40000 bit/s goes back to code
// 6 although 32000 gives 7, so the codes do not simply rise with the rate. Codecs 0 and 9 yield
// 15.
TEST(LegacyAudioCodeTest, CodecAndRateTable) {
  struct Case {
    uint8_t codec;
    uint32_t rate;  // bit/s of the payload
    uint8_t code;
  } cases[] = {
      {1, 64000, 1},  {2, 8000, 4},   {2, 8001 + 399, 5}, {2, 12000, 5},  {2, 12400, 6}, {2, 24000, 6},
      {2, 24400, 7},  {2, 32000, 7},  {2, 40000, 6},      {3, 7200, 8},   {3, 7600, 9},  {3, 13200, 9},
      {3, 13600, 10}, {3, 18800, 10}, {3, 19200, 11},     {0, 16000, 15}, {9, 0, 15},
  };
  for (const Case& c : cases) {
    // 20 ms frames: rate x 20 / 8000 payload bytes (rates above are multiples of 400).
    const uint32_t payload = c.rate * 20 / 8000;
    // In a 20 ms frame 400 bit/s is one byte, so neighbouring rows differ by the smallest possible
    // step: 30 bytes are 12000 bit/s and code 5, 31 bytes are 12400 and code 6.
    EXPECT_EQ(LegacyAudioCodecCode(c.codec, payload, 20), c.code) << int(c.codec) << " @ " << c.rate;
  }
  // The rate is computed in 32 bits from the payload and the duration.
  EXPECT_EQ(LegacyAudioCodecCode(2, 200, 40), 6);  // 40000 bit/s
}

TEST(AudioHeaderTest, CurrentToLegacyInPlaceAndRestored) {
  struct Case {
    uint8_t idx;
    uint8_t extra;
    uint8_t ms;
  } cases[] = {{0, 0, 10}, {1, 0, 20}, {2, 3, 40}, {3, 7, 60}};
  for (const Case& c : cases) {
    MediaFrameHeaderBytes f = AudioFrame(2, c.idx, c.extra, 100);
    const MediaFrameHeaderBytes original = f;
    {
      LegacyHeaderView v = LegacyHeaderView::Audio(f.data(), static_cast<uint32_t>(f.size()));
      ASSERT_TRUE(v.valid());
      // The legacy header is as long as the current one, 6 bytes, and must end where the payload
      // begins, so it starts `extra` bytes into the frame. With extra 3 it covers bytes 3 to 8 and
      // the payload stays at 9.
      EXPECT_EQ(v.data(), f.data() + c.extra);
      EXPECT_EQ(v.length(), f.size() - c.extra);
      EXPECT_EQ(v.duration_ms(), c.ms);
      EXPECT_EQ(v.data()[1], c.ms);
      // The code follows from the payload size and the duration: 100 bytes in 20 ms are 40000
      // bit/s, which is code 6.
      EXPECT_EQ(v.data()[0], LegacyAudioCodecCode(2, 100, c.ms));
      EXPECT_EQ(Le32(v.data() + 2), 0x5ABCDEFu);
      // The payload is untouched.
      EXPECT_EQ(v.data()[6], original[kAudioHeaderLen + c.extra]);
    }
    // The view puts the bytes back when it goes out of scope, so this comparison has to stay after
    // the inner block.
    EXPECT_EQ(f, original) << "the source's bytes are put back";
  }
}

TEST(AudioHeaderTest, TooShortFramesAreRefused) {
  for (uint32_t payload : {0u}) {
    MediaFrameHeaderBytes f = AudioFrame(1, 1, 0, payload);
    EXPECT_FALSE(LegacyHeaderView::Audio(f.data(), static_cast<uint32_t>(f.size())).valid());
  }
  MediaFrameHeaderBytes f = AudioFrame(1, 1, 3, 0);  // 6 + 3 = 9 bytes: header not shorter than the frame
  EXPECT_FALSE(LegacyHeaderView::Audio(f.data(), static_cast<uint32_t>(f.size())).valid());
  // One payload byte is the least that is accepted: 7 bytes against a header of 6.
  MediaFrameHeaderBytes g = AudioFrame(1, 1, 0, 1);
  EXPECT_TRUE(LegacyHeaderView::Audio(g.data(), static_cast<uint32_t>(g.size())).valid());
}

// Several legacy codes fold into one codec, and codes without a counterpart (0, 3, 12, 15) become
// codec 15. A duration of 30 ms has no index of its own and takes index 2, the one for 40 ms.
TEST(AudioHeaderTest, LegacyToCurrentTable) {
  struct Case {
    uint8_t code, ms, codec, idx;
  } cases[] = {{1, 10, 1, 0}, {4, 20, 2, 1}, {5, 40, 2, 2}, {7, 60, 2, 3}, {8, 20, 3, 1},
               {11, 30, 3, 2}, {0, 20, 15, 1}, {3, 20, 15, 1}, {12, 20, 15, 1}, {15, 20, 15, 1}};
  for (const Case& c : cases) {
    // The upper bits of the legacy time stamp are dropped.
    MediaFrameHeaderBytes s = {c.code, c.ms, 0x21, 0x43, 0x65, 0xF7, 0x99};
    ASSERT_TRUE(IsLegacyAudioSample(s.data()));
    ConvertLegacyAudioHeader(s.data());
    // The format is recognised from the header bytes themselves, so the same buffer must change
    // its answer once it is converted in place.
    EXPECT_FALSE(IsLegacyAudioSample(s.data()));
    auto h = ReadAudioHeader(s.data(), static_cast<uint32_t>(s.size()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->codec, c.codec) << int(c.code);
    EXPECT_EQ(h->duration_idx, c.idx) << int(c.ms);
    // The stamp bytes read low byte first as 0xF7654321; keeping 27 bits leaves 0x7654321.
    EXPECT_EQ(h->time_stamp, 0xF7654321u & 0x7FFFFFFu);
    EXPECT_EQ(h->extra, 0);
    EXPECT_EQ(s[6], 0x99);
  }
}

TEST(AudioHeaderTest, RoundTripThroughLegacy) {
  MediaFrameHeaderBytes f = AudioFrame(3, 1, 0, 40, 0x1234567);
  LegacyHeaderView v = LegacyHeaderView::Audio(f.data(), static_cast<uint32_t>(f.size()));
  // The conversion back runs on a copy, as the view still owns the changed bytes of `f` and
  // restores them later. Here 40 bytes in 20 ms are 16000 bit/s.
  MediaFrameHeaderBytes wire(v.data(), v.data() + v.length());
  ConvertLegacyAudioHeader(wire.data());
  auto h = ReadAudioHeader(wire.data(), static_cast<uint32_t>(wire.size()));
  EXPECT_EQ(h->codec, 3);
  EXPECT_EQ(h->duration_idx, 1);
  EXPECT_EQ(h->time_stamp, 0x1234567u);
}

TEST(VideoHeaderTest, CurrentToLegacyAndBack) {
  struct Case {
    uint8_t type;
    uint16_t w, h;
    uint8_t extra;
  } cases[] = {{1, 640, 360, 0}, {0x1f, 1920, 1080, 2}, {2, 2040, 2040, 7}, {3, 8, 8, 0}};
  for (const Case& c : cases) {
    MediaFrameHeaderBytes f = VideoFrame(c.type, c.w, c.h, c.extra, 93, 0x7654321);
    const MediaFrameHeaderBytes original = f;
    MediaFrameHeaderBytes wire;
    {
      LegacyHeaderView v = LegacyHeaderView::Video(f.data(), static_cast<uint32_t>(f.size()));
      ASSERT_TRUE(v.valid());
      // The legacy video header has 7 bytes against 8, so it starts one byte further in than
      // `extra` to end right before the payload.
      EXPECT_EQ(v.data(), f.data() + c.extra + 1);
      EXPECT_EQ(v.length(), f.size() - c.extra - 1);
      EXPECT_EQ(v.data()[0], c.type);
      // Sizes travel in units of 8 pixels: 1920 becomes 240, and 2040 becomes 255, the largest a
      // byte can hold.
      EXPECT_EQ(v.data()[1], static_cast<uint8_t>(c.w / 8));
      EXPECT_EQ(v.data()[2], static_cast<uint8_t>(c.h / 8));
      EXPECT_EQ(Le32(v.data() + 3), 0x7654321u);
      // The bytes are copied while the view is alive; after the block `f` holds its current header
      // again.
      wire.assign(v.data(), v.data() + v.length());
    }
    EXPECT_EQ(f, original);
    // The receiver rebuilds a frame one byte longer with no extra bytes.
    ASSERT_TRUE(IsLegacyVideoSample(wire.data()));
    MediaFrameHeaderBytes rebuilt;
    RebuildLegacyVideoSample(wire.data(), static_cast<uint32_t>(wire.size()), &rebuilt);
    EXPECT_EQ(rebuilt.size(), wire.size() + 1);
    auto h = ReadVideoHeader(rebuilt.data(), static_cast<uint32_t>(rebuilt.size()));
    EXPECT_EQ(h->frame_type, c.type);
    EXPECT_EQ(h->width, static_cast<uint16_t>((c.w / 8 & 0xff) * 8));  // the legacy byte holds 8 bits
    EXPECT_EQ(h->height, static_cast<uint16_t>((c.h / 8 & 0xff) * 8));
    EXPECT_EQ(h->time_stamp, 0x7654321u);
    EXPECT_EQ(h->extra, 0);
    // The rebuilt frame has no extra bytes, so its payload starts at 8, while in the original it
    // starts at 8 plus `extra`.
    EXPECT_TRUE(std::equal(rebuilt.begin() + 8, rebuilt.end(), original.begin() + 8 + c.extra));
  }
}

TEST(VideoHeaderTest, ShortFramesAreRefused) {
  MediaFrameHeaderBytes eight = VideoFrame(1, 64, 64, 0, 0, 1);
  EXPECT_FALSE(LegacyHeaderView::Video(eight.data(), 8).valid());
  MediaFrameHeaderBytes with_extra = VideoFrame(1, 64, 64, 4, 0, 1);  // 12 bytes, header 12
  EXPECT_FALSE(LegacyHeaderView::Video(with_extra.data(), static_cast<uint32_t>(with_extra.size())).valid());
  // A refused frame must come out unmodified, hence the comparison with a freshly built one.
  EXPECT_EQ(with_extra, VideoFrame(1, 64, 64, 4, 0, 1));
  MediaFrameHeaderBytes nine = VideoFrame(1, 64, 64, 0, 1, 1);
  EXPECT_TRUE(LegacyHeaderView::Video(nine.data(), 9).valid());
}

TEST(VideoHeaderTest, LegacySampleOfHundredBytes) {
  MediaFrameHeaderBytes s(100, 0x55);
  s[0] = 0x11;
  s[1] = 80;  // 640
  s[2] = 45;  // 360
  s[3] = 0x10;
  s[4] = 0x20;
  s[5] = 0x30;
  // Of this top stamp byte 0x04 remains in the rebuilt header; the upper bits are dropped as for
  // audio.
  s[6] = 0xF4;
  MediaFrameHeaderBytes out;
  RebuildLegacyVideoSample(s.data(), 100, &out);
  ASSERT_EQ(out.size(), 101u);
  // Width 640 / 8 = 80 fills byte 1. Height 360 / 8 = 45 straddles two bytes: the low digit D
  // lands in the upper half of byte 2 (0xD0), the 2 in the lower half of byte 3 (0x02).
  const MediaFrameHeaderBytes want_header = {0x11, 80, 0xD0, 0x02, 0x10, 0x20, 0x30, 0x04};  // 45 = 0x2D at bits 20-27
  EXPECT_EQ(MediaFrameHeaderBytes(out.begin(), out.begin() + 8), want_header);
  auto h = ReadVideoHeader(out.data(), 101);
  EXPECT_EQ(h->width, 640);
  EXPECT_EQ(h->height, 360);
}

}  // namespace
