// The libavcodec decoders: streams made by FFmpeg's own encoders decode to
// the right size and content; other sizes, refused ids, garbage and the
// WMV9 framing fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/ff_decoder.h"
#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/wmv9_framing.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"

using vcodectest::Bytes;

namespace {

constexpr int kW = 320, kH = 240, kFps = 15;

struct Fixture {
  int codec_id;
  const char* encoder;
};
const Fixture kFixtures[] = {{VIDEO_CODEC_H264, "libx264"},
                             {VIDEO_CODEC_H265, "libx265"},
                             {VIDEO_CODEC_VP8, "libvpx"},
                             {VIDEO_CODEC_VP9, "libvpx-vp9"}};

const std::vector<Bytes>& Pictures() {
  static const std::vector<Bytes> pictures = vcodectest::LavfiFrames("testsrc2", kW, kH, kFps, 10);
  return pictures;
}

bool Decode(void* ctx, const Bytes& packet, Bytes* out, signed char output = 1) {
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(packet.data());
  f.nInLen = static_cast<uint32_t>(packet.size());
  f.pOutData = out->data();
  f.nOutLen = static_cast<int32_t>(out->size());
  const bool ok = FFSoftDecoderFrameDec(ctx, &f, output);
  if (output) out->resize(ok ? static_cast<size_t>(f.nOutLen) : 0);
  return ok;
}

TEST(FFDecoderTest, ReferenceStreamsDecodeToTheirPictures) {
  for (const Fixture& fx : kFixtures) {
    const auto packets = vcodectest::EncodeWithFFmpeg(fx.encoder, Pictures(), kW, kH, kFps, 1500000);
    ASSERT_EQ(packets.size(), Pictures().size()) << fx.encoder;
    for (uint32_t fourcc : {FOURCC_I420, FOURCC_YV12}) {
      const auto format = vcodectest::PlanarFormat(fourcc, kW, kH);
      auto* ctx = _DllDecOpen2_VCodecWraper(&format, fx.codec_id);
      ASSERT_NE(ctx, nullptr) << fx.encoder;
      for (size_t i = 0; i < packets.size(); ++i) {
        Bytes out(kW * kH * 3 / 2);
        ASSERT_TRUE(Decode(ctx, packets[i], &out)) << fx.encoder << " packet " << i;
        ASSERT_EQ(out.size(), static_cast<size_t>(kW * kH * 3 / 2)) << fx.encoder << " packet " << i;
        const Bytes& src = Pictures()[i];
        EXPECT_GT(vcodectest::LumaPsnr(out.data(), src.data(), kW, kH), 30.0) << fx.encoder << " " << i;
        // The chroma planes come in the order of the output format.
        const size_t luma = kW * kH, q = luma / 4;
        const uint8_t* u = out.data() + luma + (fourcc == FOURCC_YV12 ? q : 0);
        const uint8_t* v = out.data() + luma + (fourcc == FOURCC_YV12 ? 0 : q);
        EXPECT_GT(vcodectest::LumaPsnr(u, src.data() + luma, kW / 2, kH / 2), 28.0) << fx.encoder;
        EXPECT_GT(vcodectest::LumaPsnr(v, src.data() + luma + q, kW / 2, kH / 2), 28.0) << fx.encoder;
      }
      FFDecoderClose(ctx);
    }
  }
}

TEST(FFDecoderTest, PictureOfAnotherSizeFailsWithoutOutput) {
  const auto packets = vcodectest::EncodeWithFFmpeg("libx264", Pictures(), kW, kH, kFps, 800000);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 352, 288);
  auto* ctx = _DllDecOpen2_VCodecWraper(&format, VIDEO_CODEC_H264);
  ASSERT_NE(ctx, nullptr);
  Bytes out(352 * 288 * 3 / 2, 0x5A);
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(packets[0].data());
  f.nInLen = static_cast<uint32_t>(packets[0].size());
  f.pOutData = out.data();
  f.nOutLen = static_cast<int32_t>(out.size());
  EXPECT_FALSE(FFSoftDecoderFrameDec(ctx, &f, 1));
  EXPECT_EQ(f.nOutLen, 0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; }));
  FFDecoderClose(ctx);
}

// An odd size copies every luma row and, per chroma plane, width / 2
// bytes of every second row: 80 bytes more than width x height x 12 / 8
// at 641 x 481. The copy refuses a buffer of only the image size instead of
// running past it.
TEST(FFDecoderTest, OddSizeCopiesWholeRowsAndChecksTheBuffer) {
  const int w = 641, h = 481;
  const auto pictures = vcodectest::LavfiFrames("testsrc2", w, h, kFps, 2);
  const auto packets = vcodectest::EncodeWithFFmpeg("libvpx-vp9", pictures, w, h, kFps, 2000000);
  const auto format = vcodectest::PlanarFormat(FOURCC_YV12, w, h);
  const size_t copied = static_cast<size_t>(w) * h + 2 * 320 * 241;
  ASSERT_EQ(copied, 462561u);
  auto* ctx = _DllDecOpen2_VCodecWraper(&format, VIDEO_CODEC_VP9);
  ASSERT_NE(ctx, nullptr);
  Bytes out(copied + 16, 0x77);
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(packets[0].data());
  f.nInLen = static_cast<uint32_t>(packets[0].size());
  f.pOutData = out.data();
  f.nOutLen = static_cast<int32_t>(copied);
  ASSERT_TRUE(FFSoftDecoderFrameDec(ctx, &f, 1));
  EXPECT_EQ(f.nOutLen, 481 * 641 * 12 / 8);
  EXPECT_EQ(out[copied], 0x77);
  EXPECT_GT(vcodectest::LumaPsnr(out.data(), pictures[0].data(), w, h), 30.0);
  // YV12: the V plane first, 241 rows of 320 bytes.
  const uint8_t* src_v = pictures[0].data() + w * h + 321 * 241;
  double diff = 0;
  for (int r = 0; r < 241; ++r)
    for (int c = 0; c < 320; ++c) diff += std::abs(out[w * h + r * 320 + c] - src_v[r * 321 + c]);
  EXPECT_LT(diff / (241 * 320), 4.0);

  Bytes small(format.biSizeImage + 16, 0x66);
  f.pInData = const_cast<uint8_t*>(packets[1].data());
  f.nInLen = static_cast<uint32_t>(packets[1].size());
  f.pOutData = small.data();
  f.nOutLen = static_cast<int32_t>(format.biSizeImage);
  EXPECT_FALSE(FFSoftDecoderFrameDec(ctx, &f, 1));
  EXPECT_EQ(small, Bytes(format.biSizeImage + 16, 0x66));
  FFDecoderClose(ctx);
}

TEST(FFDecoderTest, OutputFlagOffDecodesWithoutCopying) {
  const auto packets = vcodectest::EncodeWithFFmpeg("libvpx", Pictures(), kW, kH, kFps, 800000);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, kW, kH);
  auto* ctx = _DllDecOpen2_VCodecWraper(&format, VIDEO_CODEC_VP8);
  ASSERT_NE(ctx, nullptr);
  Bytes out(16, 0x11);
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(packets[0].data());
  f.nInLen = static_cast<uint32_t>(packets[0].size());
  f.pOutData = out.data();
  f.nOutLen = 1234;
  EXPECT_TRUE(FFSoftDecoderFrameDec(ctx, &f, 0));
  EXPECT_EQ(f.nOutLen, 1234);
  EXPECT_EQ(out, Bytes(16, 0x11));
  FFDecoderClose(ctx);
}

// The picture read in place is the one the copy hands out, sample for
// sample (the copy keeps width / 2 chroma samples of each row), also for
// sizes that are not whole macroblocks and odd ones; it is read without a
// copy (output off). Once a call produced no picture, or failed on a
// picture of another size, no planes are handed out.
TEST(FFDecoderTest, PlanesReadInPlaceAreTheCopiedPicture) {
  struct Case {
    int codec_id;
    const char* encoder;
    int w, h;
  } cases[] = {{VIDEO_CODEC_H264, "libx264", 200, 90},
               {VIDEO_CODEC_VP8, "libvpx", 161, 121},
               {VIDEO_CODEC_VP9, "libvpx-vp9", 160, 121}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto pictures = vcodectest::LavfiFrames("testsrc2", c.w, c.h, kFps, 4);
    const auto packets = vcodectest::EncodeWithFFmpeg(c.encoder, pictures, c.w, c.h, kFps, 800000);
    // The same stream at another size, as after the sharer's window grew.
    const auto other = vcodectest::EncodeWithFFmpeg(
        c.encoder, vcodectest::LavfiFrames("testsrc2", c.w + 16, c.h + 8, kFps, 1), c.w + 16, c.h + 8, kFps, 800000);
    const auto format = vcodectest::PlanarFormat(FOURCC_I420, c.w, c.h);
    auto* copying = _DllDecOpen2_VCodecWraper(&format, c.codec_id);
    auto* in_place = _DllDecOpen2_VCodecWraper(&format, c.codec_id);
    ASSERT_NE(copying, nullptr);
    ASSERT_NE(in_place, nullptr);
    VCodecPlanes planes;
    EXPECT_FALSE(FFDecoderPlanes(in_place, &planes)) << "nothing decoded yet";
    const int cw = c.w / 2, ch = (c.h + 1) / 2;
    for (size_t i = 0; i < packets.size(); ++i) {
      Bytes copy(static_cast<size_t>(c.w) * c.h + 2 * static_cast<size_t>(cw) * ch);
      ASSERT_TRUE(Decode(copying, packets[i], &copy)) << i;
      ASSERT_FALSE(copy.empty()) << i;
      Bytes unused;
      ASSERT_TRUE(Decode(in_place, packets[i], &unused, 0)) << i;
      ASSERT_TRUE(FFDecoderPlanes(in_place, &planes)) << i;
      ASSERT_EQ(planes.width, c.w);
      ASSERT_EQ(planes.height, c.h);
      ASSERT_GE(planes.stride[0], c.w);
      for (int p = 1; p < 3; ++p) ASSERT_GE(planes.stride[p], (c.w + 1) / 2);
      const uint8_t* at = copy.data();
      for (int r = 0; r < c.h; ++r, at += c.w)
        ASSERT_EQ(std::memcmp(planes.plane[0] + static_cast<ptrdiff_t>(r) * planes.stride[0], at, c.w), 0)
            << "packet " << i << " luma row " << r;
      for (int p = 1; p < 3; ++p)
        for (int r = 0; r < ch; ++r, at += cw)
          ASSERT_EQ(std::memcmp(planes.plane[p] + static_cast<ptrdiff_t>(r) * planes.stride[p], at, cw), 0)
              << "packet " << i << " plane " << p << " row " << r;
    }
    ASSERT_FALSE(other.empty());
    ASSERT_FALSE(other[0].empty());
    Bytes unused;
    EXPECT_FALSE(Decode(in_place, other[0], &unused, 0));
    EXPECT_FALSE(FFDecoderPlanes(in_place, &planes));
    EXPECT_EQ(planes.plane[0], nullptr);
    // A key frame of the open size starts the pictures again; a call with no
    // bytes produces none.
    ASSERT_TRUE(Decode(in_place, packets[0], &unused, 0));
    EXPECT_TRUE(FFDecoderPlanes(in_place, &planes));
    ASSERT_TRUE(Decode(in_place, Bytes{}, &unused, 0));
    EXPECT_FALSE(FFDecoderPlanes(in_place, &planes));
    FFDecoderClose(copying);
    FFDecoderClose(in_place);
  }
}

TEST(FFDecoderTest, OutputBufferTooSmallFails) {
  const auto packets = vcodectest::EncodeWithFFmpeg("libx264", Pictures(), kW, kH, kFps, 800000);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, kW, kH);
  auto* ctx = _DllDecOpen2_VCodecWraper(&format, VIDEO_CODEC_H264);
  Bytes out(kW * kH, 0x22);
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(packets[0].data());
  f.nInLen = static_cast<uint32_t>(packets[0].size());
  f.pOutData = out.data();
  f.nOutLen = static_cast<int32_t>(out.size());
  EXPECT_FALSE(FFSoftDecoderFrameDec(ctx, &f, 1));
  EXPECT_EQ(out, Bytes(kW * kH, 0x22));
  FFDecoderClose(ctx);
}

TEST(FFDecoderTest, RefusedIdsAndFormats) {
  const auto i420 = vcodectest::PlanarFormat(FOURCC_I420, kW, kH);
  for (int id : {0, 1, 4, 5, 8, 10, 255}) EXPECT_EQ(_DllDecOpen2_VCodecWraper(&i420, id), nullptr) << id;
  const auto nv12 = vcodectest::PlanarFormat(FOURCC_NV12, kW, kH);
  EXPECT_EQ(_DllDecOpen2_VCodecWraper(&nv12, VIDEO_CODEC_H264), nullptr);
  EXPECT_EQ(_DllDecOpen2_VCodecWraper(nullptr, VIDEO_CODEC_H264), nullptr);
  EXPECT_FALSE(FFSoftDecoderFrameDec(nullptr, nullptr, 1));
  FFDecoderClose(nullptr);
}

TEST(FFDecoderTest, GarbageAndTruncatedPacketsFailCleanly) {
  std::mt19937 rng(7);
  for (const Fixture& fx : kFixtures) {
    const auto packets = vcodectest::EncodeWithFFmpeg(fx.encoder, Pictures(), kW, kH, kFps, 800000);
    const auto format = vcodectest::PlanarFormat(FOURCC_I420, kW, kH);
    auto* ctx = _DllDecOpen2_VCodecWraper(&format, fx.codec_id);
    ASSERT_NE(ctx, nullptr);
    std::vector<Bytes> bad;
    for (size_t cut : {size_t{1}, size_t{7}, packets[0].size() / 2}) bad.emplace_back(packets[0].begin(), packets[0].begin() + cut);
    for (int i = 0; i < 20; ++i) {
      Bytes noise(1 + rng() % 3000);
      for (auto& b : noise) b = static_cast<uint8_t>(rng());
      bad.push_back(noise);
    }
    for (const Bytes& p : bad) {
      Bytes out(kW * kH * 3 / 2);
      // Whatever libavcodec makes of it, the copy never leaves the buffer
      // (the sanitizers watch) and a picture is only ever the open size.
      if (Decode(ctx, p, &out)) {
        EXPECT_TRUE(out.empty() || out.size() == static_cast<size_t>(kW * kH * 3 / 2));
      }
    }
    // The decoder still works on a whole stream afterwards.
    FFDecoderClose(ctx);
    ctx = _DllDecOpen2_VCodecWraper(&format, fx.codec_id);
    Bytes out(kW * kH * 3 / 2);
    EXPECT_TRUE(Decode(ctx, packets[0], &out)) << fx.encoder;
    FFDecoderClose(ctx);
  }
}

// WMV9 framing: the lead byte, the header length and what follows it.
TEST(Wmv9FramingTest, Table) {
  using FFMPEG_DEC::Wmv9FrameResult;
  struct Case {
    Bytes frame;
    Wmv9FrameResult result;
    bool header;
    uint32_t private_len;
    size_t payload_len;
  };
  const Case cases[] = {
      {{}, Wmv9FrameResult::kEmpty, false, 0, 0},
      {{'P'}, Wmv9FrameResult::kOk, false, 0, 0},
      {{'P', 1, 2, 3}, Wmv9FrameResult::kOk, false, 0, 3},
      {{'I', 4, 0, 0}, Wmv9FrameResult::kShortHeader, false, 0, 0},
      {{'I', 0, 0, 0, 0}, Wmv9FrameResult::kOk, true, 0, 0},
      {{'I', 4, 0, 0, 0, 1, 2, 3, 4, 9, 9}, Wmv9FrameResult::kOk, true, 4, 2},
      {{'I', 4, 0, 0, 0, 1, 2, 3}, Wmv9FrameResult::kTruncated, false, 0, 0},
      {{'I', 17, 0, 0, 0}, Wmv9FrameResult::kPrivateTooLong, false, 0, 0},
      {{'I', 0xFF, 0xFF, 0xFF, 0xFF, 1}, Wmv9FrameResult::kPrivateTooLong, false, 0, 0},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    FFMPEG_DEC::Wmv9Frame f;
    EXPECT_EQ(FFMPEG_DEC::ParseWmv9Frame(c.frame.data(), c.frame.size(), &f), c.result) << i;
    EXPECT_EQ(f.has_header, c.header) << i;
    EXPECT_EQ(f.private_len, c.private_len) << i;
    if (c.result == Wmv9FrameResult::kOk) {
      EXPECT_EQ(f.payload_len, c.payload_len) << i;
    }
  }
}

// A main-profile WMV3 sequence header (the codec private data).
const Bytes kWmv3Header = {0x40, 0x09, 0x08, 0x01};

Bytes Wmv9Frame(const Bytes& priv, const Bytes& payload = {}) {
  Bytes f = {'I', static_cast<uint8_t>(priv.size()), 0, 0, 0};
  f.insert(f.end(), priv.begin(), priv.end());
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST(FFDecoderTest, Wmv9OpensOnItsFirstHeaderAndReopensOnNewPrivateData) {
  vcodectest::CodecLogCapture log;
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, kW, kH);
  auto* ctx = _DllDecOpen2_VCodecWraper(&format, VIDEO_CODEC_WMV9);
  ASSERT_NE(ctx, nullptr);
  Bytes out(kW * kH * 3 / 2);
  EXPECT_FALSE(Decode(ctx, Bytes{'P', 1, 2, 3}, &out)) << "no private data yet";
  EXPECT_FALSE(Decode(ctx, Wmv9Frame(Bytes(17, 1)), &out)) << "header longer than 16 bytes";
  Bytes truncated = Wmv9Frame(kWmv3Header);
  truncated.resize(truncated.size() - 2);
  EXPECT_FALSE(Decode(ctx, truncated, &out)) << "header longer than the frame";
  EXPECT_FALSE(Decode(ctx, Bytes{'P'}, &out)) << "the refused headers changed nothing";

  EXPECT_TRUE(Decode(ctx, Wmv9Frame(kWmv3Header), &out));
  EXPECT_FALSE(log.Contains("Failed to open wmv9 codec."));
  EXPECT_TRUE(Decode(ctx, Wmv9Frame(kWmv3Header), &out));
  EXPECT_TRUE(Decode(ctx, Bytes{'P'}, &out));
  EXPECT_FALSE(log.Contains("wmv9 codec private data changed."));
  Bytes other = kWmv3Header;
  other[2] = 0x0A;
  EXPECT_TRUE(Decode(ctx, Wmv9Frame(other), &out));
  EXPECT_TRUE(log.Contains("wmv9 codec private data changed."));
  FFDecoderClose(ctx);
}

}  // namespace
