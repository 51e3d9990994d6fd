// The openh264 plug-in: quality and layer settings, real encodes decoded by
// libavcodec and by the plug-in's own decoder.
#include <gtest/gtest.h>

#include <algorithm>

#include "Client/public_zodivi/third/VCodecWrapper/openh264/video_decoder_openh264.h"
#include "Client/public_zodivi/third/VCodecWrapper/openh264/video_encoder_openh264.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"

using vcodectest::Bytes;

namespace {

Video_Encoder_Param Openh264Param(int mode, int bitrate, int quality, int svc = 0, int temporal = 0, int spatial = 0) {
  Video_Encoder_Param p;
  p.nEncoderID = VIDEO_CODEC_H264;
  p.nEncoderMode = mode;
  p.nFrameRate = 15;
  p.nBitRate = bitrate;
  p.nVBRQuality = quality;
  p.nKeyFrameInterval = 30;
  p.bSVC = static_cast<uint8_t>(svc);
  p.nTemporalLayers = static_cast<uint8_t>(temporal);
  p.nSpatialLayers = static_cast<uint8_t>(spatial);
  return p;
}

SEncParamExt Configure(const Video_Encoder_Param& p, int w = 1280, int h = 720) {
  ISVCEncoder* enc = nullptr;
  EXPECT_EQ(WelsCreateSVCEncoder(&enc), 0);
  SEncParamExt out;
  CVideoEncoderOpenH264::ConfigEncoderParams(enc, vcodectest::PlanarFormat(FOURCC_I420, w, h), p, &out);
  WelsDestroySVCEncoder(enc);
  return out;
}

TEST(OpenH264EncoderTest, QualityBoundsPerMode) {
  struct Case {
    int mode;
    int quality;
    int qp;
    int min_qp;
    int max_qp;
    RC_MODES rc;
  };
  const Case cases[] = {{0, 100, 15, 7, 23, RC_QUALITY_MODE},
                        {0, 0, 51, 43, 59, RC_QUALITY_MODE},
                        {0, 35, 33, 25, 41, RC_QUALITY_MODE},
                        {1, 35, 26, 16, 40, RC_BITRATE_MODE},
                        {2, 90, 26, 16, 40, RC_BITRATE_MODE}};
  for (const Case& c : cases) {
    const SEncParamExt p = Configure(Openh264Param(c.mode, 1000000, c.quality));
    EXPECT_EQ(p.iRCMode, c.rc) << c.mode << "/" << c.quality;
    EXPECT_EQ(p.sSpatialLayers[0].iDLayerQp, c.qp);
    EXPECT_EQ(p.iMinQp, c.min_qp);
    EXPECT_EQ(p.iMaxQp, c.max_qp);
    if (c.mode == 0) {
      EXPECT_TRUE(p.bEnableAdaptiveQuant);
    }
    EXPECT_EQ(p.iUsageType, CAMERA_VIDEO_REAL_TIME);
    EXPECT_FALSE(p.bEnableFrameSkip);
  }
}

TEST(OpenH264EncoderTest, LayerSizesAndRateSplit) {
  struct Case {
    int spatial;
    int temporal;
    int max_bitrate;
    std::vector<int> rates;
    int target;
  };
  const Case cases[] = {{1, 4, 1000000, {1000000}, 1000000},
                        {2, 1, 1100000, {550000, 660000}, 1210000},
                        {3, 1, 1200000, {240000, 360000, 600000}, 1200000}};
  for (const Case& c : cases) {
    const SEncParamExt p = Configure(Openh264Param(1, 1000000, 80, 1, c.temporal, c.spatial));
    ASSERT_EQ(p.iSpatialLayerNum, c.spatial);
    EXPECT_EQ(p.iTemporalLayerNum, c.temporal);
    EXPECT_EQ(p.iMaxBitrate, c.max_bitrate);
    EXPECT_EQ(p.iTargetBitrate, c.target);
    for (int i = 0; i < c.spatial; ++i) {
      EXPECT_EQ(p.sSpatialLayers[i].iSpatialBitrate, c.rates[i]) << c.spatial << " layer " << i;
      EXPECT_EQ(p.sSpatialLayers[i].iMaxSpatialBitrate, 2 * c.rates[i]);
      EXPECT_EQ(p.sSpatialLayers[i].uiProfileIdc, i == 0 ? PRO_HIGH : PRO_SCALABLE_HIGH);
    }
    EXPECT_EQ(p.sSpatialLayers[c.spatial - 1].iVideoWidth, 1280);
  }
  const SEncParamExt two = Configure(Openh264Param(1, 1000000, 80, 1, 1, 2));
  EXPECT_EQ(two.sSpatialLayers[0].iVideoWidth, 848);
  EXPECT_EQ(two.sSpatialLayers[0].iVideoHeight, 480);
  // Without SVC the layer counts are ignored.
  const SEncParamExt plain = Configure(Openh264Param(1, 1000000, 80, 0, 4, 3));
  EXPECT_EQ(plain.iSpatialLayerNum, 1);
  EXPECT_EQ(plain.iTemporalLayerNum, 1);
  // Layer counts the library has no room for are brought into range.
  const SEncParamExt zero = Configure(Openh264Param(1, 1000000, 80, 1, 0, 0));
  EXPECT_EQ(zero.iSpatialLayerNum, 1);
  const SEncParamExt many = Configure(Openh264Param(1, 1000000, 80, 1, 9, 9));
  EXPECT_EQ(many.iSpatialLayerNum, CVideoEncoderOpenH264::kMaxLayers);
  EXPECT_EQ(many.iTemporalLayerNum, 4);
  EXPECT_EQ(Configure(Openh264Param(1, 1000000, 80), 640, 480).iMultipleThreadIdc, 1);
  EXPECT_EQ(Configure(Openh264Param(1, 1000000, 80), 800, 480).iMultipleThreadIdc, 2);
}

std::vector<Video_Code_Frame> Frames(std::vector<Bytes>& in, Bytes& buffer) {
  std::vector<Video_Code_Frame> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[i].pInData = in[i].data();
    out[i].nInLen = static_cast<uint32_t>(in[i].size());
    out[i].pOutData = buffer.data();
  }
  return out;
}

TEST(OpenH264EncoderTest, EncodesDecodableStreamsWithForcedKeyFrames) {
  auto pictures = vcodectest::LavfiFrames("testsrc2", 640, 360, 15, 12);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 640, 360);
  for (int spatial : {1, 2}) {
    const Video_Encoder_Param param = Openh264Param(1, 800000, 80, spatial > 1, 1, spatial);
    void* encoder = OpenH264EncoderOpen_VCodecWraper(&param, &format);
    ASSERT_NE(encoder, nullptr);
    Bytes buffer(1 << 20);
    std::vector<Bytes> packets;
    std::vector<int> keys;
    for (auto& f : Frames(pictures, buffer)) {
      f.nOutLen = static_cast<int32_t>(buffer.size());
      f.bKeyFrame = packets.size() == 8;
      ASSERT_TRUE(OpenH264EncoderFrameEnc_VCodecWraper(encoder, &f));
      packets.emplace_back(buffer.begin(), buffer.begin() + f.nOutLen);
      keys.push_back(f.bKeyFrame);
    }
    OpenH264EncoderClose_VCodecWraper(encoder);
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[4], 0);
    EXPECT_EQ(keys[8], 1);
    if (spatial == 1) {
      const auto decoded = vcodectest::DecodeWithFFmpeg("h264", packets);
      ASSERT_EQ(decoded.pictures, 12);
      EXPECT_EQ(decoded.width, 640);
      EXPECT_EQ(decoded.height, 360);
      EXPECT_GT(vcodectest::LumaPsnr(decoded.frames[11].data(), pictures[11].data(), 640, 360), 28.0);
    }
    // The plug-in's own SVC decoder reads the top layer at the full size.
    void* decoder = OpenH264DecoderOpen_VCodecWraper(nullptr, &format);
    ASSERT_NE(decoder, nullptr);
    Bytes picture(640 * 360 * 3 / 2);
    int decoded = 0;
    double psnr = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      Video_Code_Frame f;
      f.pInData = packets[i].data();
      f.nInLen = static_cast<uint32_t>(packets[i].size());
      f.pOutData = picture.data();
      f.nOutLen = static_cast<int32_t>(picture.size());
      if (OpenH264DecoderFrameDec_VCodecWraper(decoder, &f, 1)) {
        ++decoded;
        EXPECT_EQ(f.nOutLen, 640 * 360 * 3 / 2);
        psnr = vcodectest::LumaPsnr(picture.data(), pictures[i].data(), 640, 360);
      }
    }
    OpenH264DecoderClose_VCodecWraper(decoder);
    EXPECT_EQ(decoded, 12) << spatial;
    EXPECT_GT(psnr, 28.0) << spatial;
  }
}

TEST(OpenH264EncoderTest, RefusesYV12WithItsLogLine) {
  vcodectest::CodecLogCapture log;
  const Video_Encoder_Param param = Openh264Param(1, 500000, 80);
  const auto yv12 = vcodectest::PlanarFormat(FOURCC_YV12, 640, 480);
  EXPECT_EQ(OpenH264EncoderOpen_VCodecWraper(&param, &yv12), nullptr);
  EXPECT_TRUE(log.Contains("not supprot format,biCompression="));
  const auto nv12 = vcodectest::PlanarFormat(FOURCC_NV12, 640, 480);
  EXPECT_EQ(OpenH264EncoderOpen_VCodecWraper(&param, &nv12), nullptr);
}

TEST(OpenH264EncoderTest, OutputLargerThanTheBufferFails) {
  auto pictures = vcodectest::LavfiFrames("testsrc2", 320, 240, 15, 1);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 320, 240);
  const Video_Encoder_Param param = Openh264Param(0, 500000, 95);
  void* encoder = OpenH264EncoderOpen_VCodecWraper(&param, &format);
  ASSERT_NE(encoder, nullptr);
  Bytes buffer(4096, 0xCD);
  Video_Code_Frame f = Frames(pictures, buffer)[0];
  f.nOutLen = 32;
  EXPECT_FALSE(OpenH264EncoderFrameEnc_VCodecWraper(encoder, &f));
  EXPECT_EQ(f.nOutLen, 0);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xCD; }));
  OpenH264EncoderClose_VCodecWraper(encoder);
}

}  // namespace
