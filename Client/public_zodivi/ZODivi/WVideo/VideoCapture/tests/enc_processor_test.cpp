// The encoder processor: the frame header, the frame interval of the time
// stamp and the fall-back from a failing hardware encoder to software.
#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/tests/test_codecs.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "baselib/wbase_time.h"

namespace {

using capturetest::Codecs;
using capturetest::FakeHardware;

uint32_t g_now = 100000;
uint32_t TestClock() { return g_now; }

Video_Encoder_Param Param(int fps) {
  Video_Encoder_Param p;
  p.nEncoderID = VIDEO_CODEC_H264;
  p.nEncoderMode = 1;
  p.nFrameRate = fps;
  p.nBitRate = 400000;
  p.nKeyFrameInterval = 30;
  p.nVBRQuality = 80;
  p.nQuality = 100;
  return p;
}

struct Encoded {
  bool ok = false;
  uint64_t header = 0;
  std::vector<uint8_t> stream;
  uint8_t key = 0;
};

Encoded EncodeOne(WVideo::CVideoEncProcessor& enc, std::vector<uint8_t>& picture, std::vector<uint8_t>& out) {
  Video_Code_Frame frame;
  frame.pInData = picture.data();
  frame.nInLen = static_cast<uint32_t>(picture.size());
  frame.pOutData = out.data();
  frame.nOutLen = static_cast<int32_t>(out.size());
  Encoded e;
  e.ok = enc.Process(frame);
  if (e.ok) {
    e.header = WVideo::CVideoEncProcessor::ReadHeader(out.data());
    e.stream.assign(out.begin() + 8, out.begin() + frame.nOutLen);
    e.key = frame.bKeyFrame;
  }
  return e;
}

TEST(EncProcessorTest, HeaderCarriesCodecSizeKeyAndStamp) {
  Codecs codecs(false);
  WVideo::CVideoEncProcessor enc(&TestClock);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 320, 240);
  int id = -1;
  ASSERT_TRUE(enc.SetParam(format, Param(25), &id));
  EXPECT_EQ(id, VIDEO_CODEC_H264);
  EXPECT_FALSE(enc.IsHardware());
  auto pictures = vcodectest::LavfiFrames("testsrc2", 320, 240, 25, 3);
  std::vector<uint8_t> out(1 << 20, 0xFF);  // stale bits everywhere
  std::vector<vcodectest::Bytes> packets;
  for (size_t i = 0; i < pictures.size(); ++i) {
    g_now = 100000 + static_cast<uint32_t>(i) * 40;
    const Encoded e = EncodeOne(enc, pictures[i], out);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.header & 0xF, 3u);
    EXPECT_EQ((e.header >> 4) & 1, e.key) << "bit 4 follows the codec's key flag";
    EXPECT_EQ((e.header >> 5) & 1, 1u);
    EXPECT_EQ((e.header >> 6) & 3, 0u);
    EXPECT_EQ((e.header >> 8) & 0xFFF, 320u / 8);
    EXPECT_EQ((e.header >> 20) & 0xFFF, 240u / 8);
    EXPECT_EQ((e.header >> 32) & ((1u << 27) - 1), g_now - 40) << "stamp is now minus one frame interval";
    EXPECT_EQ(e.header >> 61, 0u);
    EXPECT_EQ((e.header >> 59) & 3, 3u) << "bits 59-60 are left as they were";
    packets.push_back(e.stream);
  }
  EXPECT_EQ(packets.front().empty(), false);
  const auto decoded = vcodectest::DecodeWithFFmpeg("h264", packets);
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 240);
}

// A receiver plays a user's pictures against the play clock its audio
// drives, and audio packets are stamped on the time-of-day tick: pictures
// stamped on any other clock (the steady clock counts from boot) land hours
// from the audio, and are drawn either at once or never, by the sign of the
// difference of the two epochs modulo 2^27.
TEST(EncProcessorTest, PicturesAreStampedOnTheTickOfAudioPackets) {
  Codecs codecs(false);
  WVideo::CVideoEncProcessor enc;
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 160, 120);
  ASSERT_TRUE(enc.SetParam(format, Param(25), nullptr));
  auto pictures = vcodectest::LavfiFrames("testsrc2", 160, 120, 25, 1);
  std::vector<uint8_t> out(1 << 20);
  constexpr uint32_t kMask = (1u << 27) - 1;
  const uint32_t before = WBASELIB::timeGetTime();
  const Encoded e = EncodeOne(enc, pictures[0], out);
  const uint32_t after = WBASELIB::timeGetTime();
  ASSERT_TRUE(e.ok);
  // The stamp is the tick minus one frame interval (40 ms), cut to 27 bits.
  const uint32_t stamp = static_cast<uint32_t>(e.header >> 32) & kMask;
  const uint32_t since_before = (stamp + 40 - before) & kMask;
  EXPECT_LE(since_before, (after - before) & kMask)
      << "stamp " << stamp << ", audio tick " << (before & kMask) << " to " << (after & kMask);
}

TEST(EncProcessorTest, FrameIntervalByRate) {
  Codecs codecs(false);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 160, 120);
  const std::pair<int, int> cases[] = {{25, 40}, {30, 33}, {1, 1000}, {60, 16}, {0, 66}, {61, 66}, {-5, 66}};
  for (const auto& [fps, interval] : cases) {
    WVideo::CVideoEncProcessor enc(&TestClock);
    ASSERT_TRUE(enc.SetParam(format, Param(fps), nullptr)) << fps;
    EXPECT_EQ(enc.FrameIntervalMs(), interval) << fps;
  }
}

TEST(EncProcessorTest, SixHardwareFailuresFallBackToSoftware) {
  Codecs codecs(true);
  WVideo::CVideoEncProcessor enc(&TestClock);
  const auto format = vcodectest::PlanarFormat(FOURCC_I420, 320, 240);
  ASSERT_TRUE(enc.SetParam(format, Param(15), nullptr));
  ASSERT_TRUE(enc.IsHardware()) << "the fake hardware encoder was granted its slot";
  auto pictures = vcodectest::LavfiFrames("testsrc2", 320, 240, 15, 12);
  std::vector<uint8_t> out(1 << 20);

  // Five failures, then a success: the count starts again.
  FakeHardware::fail_encode = true;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(EncodeOne(enc, pictures[0], out).ok);
  FakeHardware::fail_encode = false;
  EXPECT_TRUE(EncodeOne(enc, pictures[1], out).ok);
  EXPECT_TRUE(enc.IsHardware());

  FakeHardware::fail_encode = true;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(EncodeOne(enc, pictures[2], out).ok) << i;
  EXPECT_TRUE(enc.IsHardware());
  // The sixth failure reopens in software and encodes the same picture.
  const Encoded fallen = EncodeOne(enc, pictures[3], out);
  ASSERT_TRUE(fallen.ok);
  EXPECT_FALSE(enc.IsHardware());
  EXPECT_TRUE(g_hwAccController.IsUnSupportedEncCodecID(VIDEO_CODEC_H264));
  EXPECT_EQ(fallen.key, 1) << "a reopened encoder starts with a key frame";
  EXPECT_EQ(fallen.header & 0xF, 3u);
  const int hardware_encodes = FakeHardware::encodes;
  std::vector<vcodectest::Bytes> packets{fallen.stream};
  for (int i = 4; i < 8; ++i) {
    const Encoded e = EncodeOne(enc, pictures[static_cast<size_t>(i)], out);
    ASSERT_TRUE(e.ok);
    packets.push_back(e.stream);
  }
  EXPECT_EQ(FakeHardware::encodes, hardware_encodes) << "later frames never touch the hardware encoder";
  EXPECT_EQ(vcodectest::DecodeWithFFmpeg("h264", packets).pictures, 5);
}

TEST(EncProcessorTest, ClosedEncoderRefusesFrames) {
  Codecs codecs(false);
  WVideo::CVideoEncProcessor enc(&TestClock);
  std::vector<uint8_t> picture(320 * 240 * 3 / 2), out(1 << 20);
  EXPECT_FALSE(EncodeOne(enc, picture, out).ok);
}

}  // namespace
