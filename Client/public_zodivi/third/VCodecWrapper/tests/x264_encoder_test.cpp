// The x264 plug-in: its settings per complexity level and mode, its quality
// controller, and real encodes decoded again by libavcodec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "Client/public_zodivi/third/VCodecWrapper/x264/video_encoder_x264.h"

using vcodectest::Bytes;

namespace {

Video_Encoder_Param X264EncoderParam(int mode, int fps, int bitrate, int quality = 80) {
  Video_Encoder_Param p;
  p.nEncoderID = VIDEO_CODEC_H264;
  p.nEncoderMode = mode;
  p.nFrameRate = fps;
  p.nBitRate = bitrate;
  p.nVBRQuality = quality;
  p.nQuality = 100;
  p.nKeyFrameInterval = 2 * fps;
  return p;
}

struct Encoded {
  std::vector<Bytes> packets;
  std::vector<int> keys;
};

Encoded EncodeAll(void* encoder, const std::vector<Bytes>& frames, const std::vector<int>& force_key = {}) {
  Encoded out;
  Bytes buffer(1 << 20);
  for (size_t i = 0; i < frames.size(); ++i) {
    Video_Code_Frame f;
    f.pInData = const_cast<uint8_t*>(frames[i].data());
    f.nInLen = static_cast<uint32_t>(frames[i].size());
    f.pOutData = buffer.data();
    f.nOutLen = static_cast<int32_t>(buffer.size());
    f.bKeyFrame = std::count(force_key.begin(), force_key.end(), static_cast<int>(i)) ? 1 : 0;
    EXPECT_TRUE(X264EncoderFrameEnc_VCodecWraper(encoder, &f));
    out.packets.emplace_back(buffer.begin(), buffer.begin() + f.nOutLen);
    out.keys.push_back(f.bKeyFrame);
  }
  return out;
}

TEST(X264EncoderTest, PresetAndProfileFollowTheComplexityLevel) {
  struct Case {
    int level;
    const char* preset;
    const char* profile;
  };
  const Case cases[] = {{0, "veryfast", "main"},  {11, "veryfast", "main"}, {1, "ultrafast", "baseline"},
                        {2, "superfast", "main"}, {7, "faster", "high"},    {8, "fast", "high10"},
                        {9, "fast", "high422"},   {10, "medium", "high444"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(CVideoEncoderX264::PresetOfLevel(c.level), c.preset) << c.level;
    EXPECT_STREQ(CVideoEncoderX264::ProfileOfLevel(c.level), c.profile) << c.level;
  }
  // The profile is really applied: baseline has no CABAC and no B frames.
  x264_param_t p;
  Video_Encoder_Param param = X264EncoderParam(1, 15, 500000);
  param.nComplexity = 1;
  ASSERT_TRUE(CVideoEncoderX264::ParseParam(vcodectest::PlanarFormat(FOURCC_I420, 640, 480), param, &p));
  EXPECT_EQ(p.b_cabac, 0);
  EXPECT_EQ(p.i_bframe, 0);
}

TEST(X264EncoderTest, SettingsPerModeAndSize) {
  x264_param_t p;
  const tagBITMAPINFOHEADER vga = vcodectest::PlanarFormat(FOURCC_I420, 640, 480);
  Video_Encoder_Param param = X264EncoderParam(0, 15, 500000, 80);
  param.nKeyFrameInterval = 5;
  ASSERT_TRUE(CVideoEncoderX264::ParseParam(vga, param, &p));
  EXPECT_EQ(p.i_keyint_max, 15);  // never shorter than one second
  EXPECT_EQ(p.i_keyint_min, 15);
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_CRF);
  EXPECT_EQ(p.rc.i_qp_constant, 11);
  EXPECT_EQ(p.rc.i_qp_min, 11);
  EXPECT_EQ(p.rc.i_qp_step, 2);
  EXPECT_EQ(p.i_csp, X264_CSP_I420);
  EXPECT_EQ(p.analyse.i_me_method, X264_ME_DIA);
  EXPECT_EQ(p.analyse.i_subpel_refine, 1);
  EXPECT_EQ(p.b_sliced_threads, 1);
  EXPECT_EQ(p.rc.i_lookahead, 0);  // zero-latency tune

  ASSERT_TRUE(CVideoEncoderX264::ParseParam(vga, X264EncoderParam(1, 15, 800000), &p));
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_CRF);
  EXPECT_EQ(p.rc.i_vbv_max_bitrate, 800);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 1600);
  EXPECT_FLOAT_EQ(p.rc.f_vbv_buffer_init, 0.9f);

  ASSERT_TRUE(CVideoEncoderX264::ParseParam(vcodectest::PlanarFormat(FOURCC_YV12, 640, 480), X264EncoderParam(2, 15, 800000, 34),
                                            &p));
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_CQP);
  EXPECT_EQ(p.rc.i_qp_constant, 34);
  EXPECT_EQ(p.i_csp, X264_CSP_YV12);

  ASSERT_TRUE(CVideoEncoderX264::ParseParam(vcodectest::PlanarFormat(FOURCC_I420, 320, 240), X264EncoderParam(1, 15, 1), &p));
  EXPECT_EQ(p.i_threads, 1);
  ASSERT_TRUE(CVideoEncoderX264::ParseParam(vcodectest::PlanarFormat(FOURCC_I420, 322, 240), X264EncoderParam(1, 15, 1), &p));
  EXPECT_GE(p.i_threads, 1);
  EXPECT_LE(p.i_threads, 4);

  EXPECT_FALSE(CVideoEncoderX264::ParseParam(vcodectest::PlanarFormat(FOURCC_NV12, 640, 480), X264EncoderParam(1, 15, 1), &p));
}

TEST(X264EncoderTest, QualityTableOfNormalisedRates) {
  struct Case {
    int norm;
    int quality;
  };
  const Case cases[] = {{0, 10},      {20000, 10},  {62500, 34},   {64000, 35},
                        {96000, 42},  {1024000, 80}, {5120000, 95}, {9000000, 95}};
  for (const Case& c : cases) EXPECT_EQ(AbrQualityControl::QualityOf(c.norm), c.quality) << c.norm;
  AbrQualityControl abr(640, 480, 250000, 15);
  EXPECT_EQ(abr.norm_rate(), 62500);
  EXPECT_EQ(abr.quality(), 34);
}

TEST(X264EncoderTest, QualityControllerWindows) {
  // 250 kbit/s at 15 fps: a window is 15 frames and 250000 bits.
  AbrQualityControl abr(640, 480, 250000, 15);
  // Two windows at 1.6x the target lower the quality.
  const uint32_t soft = 250000 * 16 / 10 / 8 / 15;
  bool changed = false;
  for (int i = 0; i < 30; ++i) changed = abr.OnFrame(soft) || changed;
  EXPECT_TRUE(changed);
  EXPECT_LT(abr.norm_rate(), 62500);
  EXPECT_LT(abr.quality(), 34);

  // Ten windows under 0.7x raise it again.
  AbrQualityControl low(640, 480, 250000, 15);
  const uint32_t under = 250000 * 3 / 10 / 8 / 15;
  int changes = 0;
  for (int i = 0; i < 15 * 10; ++i) changes += low.OnFrame(under) ? 1 : 0;
  EXPECT_EQ(changes, 1);
  EXPECT_GT(low.quality(), 34);

  // Passing twice the target raises the hard flag until the window ends.
  AbrQualityControl hard(640, 480, 250000, 15);
  hard.OnFrame(250000 * 2 / 8 + 1);
  EXPECT_TRUE(hard.hard_over());
  for (int i = 1; i < 15; ++i) hard.OnFrame(0);
  EXPECT_FALSE(hard.hard_over());
}

TEST(X264EncoderTest, EncodesPicturesLibavcodecDecodesAtTheSameSize) {
  const auto frames = vcodectest::LavfiFrames("testsrc2", 640, 360, 15, 20);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 640, 360);
  const Video_Encoder_Param param = X264EncoderParam(1, 15, 800000);
  void* encoder = X264EncoderOpen_VCodecWraper(&param, &format);
  ASSERT_NE(encoder, nullptr);
  const Encoded enc = EncodeAll(encoder, frames, {12});
  X264EncoderClose_VCodecWraper(encoder);

  EXPECT_EQ(enc.keys[0], 1);
  EXPECT_EQ(enc.keys[12], 1) << "a forced key frame comes out as IDR";
  EXPECT_EQ(enc.keys[5], 0);
  const auto decoded = vcodectest::DecodeWithFFmpeg("h264", enc.packets);
  ASSERT_EQ(decoded.pictures, 20);
  EXPECT_EQ(decoded.width, 640);
  EXPECT_EQ(decoded.height, 360);
  EXPECT_GT(vcodectest::LumaPsnr(decoded.frames[19].data(), frames[19].data(), 640, 360), 30.0);
}

TEST(X264EncoderTest, YV12InputEncodesTheSamePictureAsI420) {
  auto frames = vcodectest::LavfiFrames("testsrc2", 320, 240, 15, 3);
  std::vector<Bytes> yv12 = frames;
  const size_t luma = 320 * 240, q = luma / 4;
  for (Bytes& f : yv12) std::swap_ranges(f.begin() + luma, f.begin() + luma + q, f.begin() + luma + q);
  const Video_Encoder_Param param = X264EncoderParam(0, 15, 0, 90);
  const auto fi = vcodectest::PlanarFormat(FOURCC_I420, 320, 240);
  const auto fy = vcodectest::PlanarFormat(FOURCC_YV12, 320, 240);
  void* a = X264EncoderOpen_VCodecWraper(&param, &fi);
  void* b = X264EncoderOpen_VCodecWraper(&param, &fy);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(EncodeAll(a, frames).packets, EncodeAll(b, yv12).packets);
  X264EncoderClose_VCodecWraper(a);
  X264EncoderClose_VCodecWraper(b);
}

TEST(X264EncoderTest, RefusesFormatsAndOddSizes) {
  const Video_Encoder_Param param = X264EncoderParam(1, 15, 500000);
  for (const auto& f : {vcodectest::PlanarFormat(FOURCC_NV12, 640, 480), vcodectest::PlanarFormat(FOURCC_I420, 639, 480)}) {
    EXPECT_EQ(X264EncoderOpen_VCodecWraper(&param, &f), nullptr);
  }
  EXPECT_EQ(X264EncoderOpen_VCodecWraper(nullptr, nullptr), nullptr);
}

TEST(X264EncoderTest, FrameLargerThanTheBufferFailsAndWritesNothing) {
  const auto frames = vcodectest::LavfiFrames("mandelbrot", 320, 240, 15, 1);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 320, 240);
  const Video_Encoder_Param param = X264EncoderParam(0, 15, 0, 95);
  void* encoder = X264EncoderOpen_VCodecWraper(&param, &format);
  ASSERT_NE(encoder, nullptr);
  Bytes buffer(4096, 0xAB);
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(frames[0].data());
  f.nInLen = static_cast<uint32_t>(frames[0].size());
  f.pOutData = buffer.data();
  f.nOutLen = 64;  // far too small for a key frame
  X264EncoderFrameEnc_VCodecWraper(encoder, &f);
  EXPECT_EQ(f.nOutLen, 0);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; }));
  // A short input picture is refused too.
  f.nInLen = 100;
  f.nOutLen = static_cast<int32_t>(buffer.size());
  X264EncoderFrameEnc_VCodecWraper(encoder, &f);
  EXPECT_EQ(f.nOutLen, 0);
  X264EncoderClose_VCodecWraper(encoder);
}

TEST(X264EncoderTest, HardOverflowDropsTheRestOfTheWindow) {
  const auto frames = vcodectest::LavfiFrames("testsrc2", 640, 480, 15, 20);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 640, 480);
  // 5 kbit/s: the first key frame alone passes twice the window's budget.
  const Video_Encoder_Param param = X264EncoderParam(2, 15, 5000);
  void* encoder = X264EncoderOpen_VCodecWraper(&param, &format);
  ASSERT_NE(encoder, nullptr);
  const Encoded enc = EncodeAll(encoder, frames);
  X264EncoderClose_VCodecWraper(encoder);
  EXPECT_GT(enc.packets[0].size(), 5000u * 2 / 8);
  for (int i = 1; i < 15; ++i) EXPECT_TRUE(enc.packets[i].empty()) << i;
  EXPECT_FALSE(enc.packets[15].empty()) << "the next window encodes again";
}

// Ten seconds of moving pictures at a bit rate the content needs more
// than. Mode 1 caps a constant-quality encode with a VBV buffer of two
// seconds that starts 90 % full: once the start-up allowance is spent, every
// second lands within 10 % of the rate asked for, and the ten seconds as a
// whole stay under the rate plus that allowance. Mode 2's controller
// re-opens the encoder when windows overshoot by half: it brings the rate
// down into its band of 0.7 to 1.5 times the target.
TEST(X264EncoderTest, RateModesHoldTheBitRateOverTenSeconds) {
  const int fps = 15, seconds = 10, target = 300000;
  const auto frames = vcodectest::LavfiFrames("testsrc2", 640, 360, fps, fps * seconds);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 640, 360);
  auto per_second = [&](int mode) {
    const Video_Encoder_Param param = X264EncoderParam(mode, fps, target);
    void* encoder = X264EncoderOpen_VCodecWraper(&param, &format);
    EXPECT_NE(encoder, nullptr);
    const Encoded enc = EncodeAll(encoder, frames);
    X264EncoderClose_VCodecWraper(encoder);
    std::vector<double> bits(seconds, 0.0);
    for (int i = 0; i < fps * seconds; ++i) bits[i / fps] += enc.packets[i].size() * 8.0;
    return bits;
  };

  const std::vector<double> vbv = per_second(1);
  double total = 0;
  for (int s = 0; s < seconds; ++s) {
    total += vbv[s];
    if (s >= 2) {
      EXPECT_NEAR(vbv[s], target, target * 0.10) << "second " << s;
    }
  }
  const double allowance = 0.9 * 2 * target;
  EXPECT_LE(total, target * seconds + allowance);
  EXPECT_GE(total, target * seconds * 0.9);

  const std::vector<double> abr = per_second(2);
  double first = 0, last = 0;
  for (int s = 0; s < 5; ++s) first += abr[s], last += abr[s + 5];
  EXPECT_LT(last, first) << "the controller lowers an overshooting rate";
  EXPECT_LE(last / 5, target * 1.5);
  EXPECT_GE(last / 5, target * 0.7);
}

}  // namespace
