// The stream's decoder over frames from the real encoder: gating on key
// frames, size changes, the decode limit and the picture it leaves.
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"

#include <gtest/gtest.h>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"

using codecrendertest::Logged;
using wvideo::CodecVideoDecoder;

namespace {

struct Opens : CodecVideoDecoder::Listener {
  int created = 0;
  int opened = 0;
  tagBITMAPINFOHEADER format{};
  void OnDecoderCreated(const VCodecHandle&) override { ++created; }
  void OnDecoderOpened(const tagBITMAPINFOHEADER& f) override {
    ++opened;
    format = f;
  }
};

class CodecVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { codecrendertest::CaptureLog(); }
  void TearDown() override { codecrendertest::StopLog(); }

  CodecVideoDecoder::Result Decode(CodecVideoDecoder& d, const codecrendertest::EncodedFrame& f) {
    return d.Decode(f.header, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), nullptr);
  }

  codecrendertest::CodecsLoaded codecs_;
};

TEST_F(CodecVideoDecoderTest, NothingBeforeTheFirstKeyFrameThenPicturesOfTheSource) {
  // Key frames at 0 and 6; the stream joined at frame 2.
  auto stream = codecrendertest::EncodeStream(320, 240, 12, 15, 6, 1000);
  ASSERT_EQ(stream.size(), 12u);
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  for (int i = 2; i < 6; ++i) EXPECT_FALSE(Decode(d, stream[i]).decoded) << i;
  EXPECT_EQ(d.picture(), nullptr);
  EXPECT_EQ(opens.opened, 0);
  EXPECT_TRUE(Logged("wh[0,0 to 40,30] chage!"));
  for (int i = 6; i < 12; ++i) {
    auto r = Decode(d, stream[i]);
    ASSERT_TRUE(r.decoded) << i;
    EXPECT_FALSE(r.direct);
    EXPECT_GT(vcodectest::LumaPsnr(d.picture(), stream[i].picture.data(), 320, 240), 30.0) << i;
  }
  EXPECT_EQ(opens.opened, 1);
  EXPECT_EQ(opens.format.biWidth, 320);
  EXPECT_EQ(opens.format.biHeight, 240);
  EXPECT_EQ(opens.format.biCompression, FOURCC_I420);
  EXPECT_EQ(opens.format.biSizeImage, 320u * 240 * 3 / 2);
  EXPECT_EQ(d.TakeDecodedCount(), 6u);
  EXPECT_TRUE(Logged("Created Remote Video Decoder,Width:320,Height:240,CodecID:3."));
}

TEST_F(CodecVideoDecoderTest, ANewSizeWaitsForItsKeyFrame) {
  auto small = codecrendertest::EncodeStream(320, 240, 3, 15, 30, 1000);
  auto large = codecrendertest::EncodeStream(640, 480, 3, 15, 30, 2000);
  ASSERT_EQ(small.size(), 3u);
  ASSERT_EQ(large.size(), 3u);
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  ASSERT_TRUE(Decode(d, small[0]).decoded);
  ASSERT_TRUE(Decode(d, small[1]).decoded);
  // A delta frame of the new size: dropped, the old decoder stays.
  EXPECT_FALSE(Decode(d, large[1]).decoded);
  EXPECT_TRUE(Logged("ERR:RenderProxyCodecData::SoftDecAndDraw:wh[40,30 to 80,60] chage!"));
  EXPECT_EQ(d.width8(), 40u);
  EXPECT_TRUE(Decode(d, small[2]).decoded);
  // Its key frame opens a decoder of the new size.
  ASSERT_TRUE(Decode(d, large[0]).decoded);
  EXPECT_TRUE(Decode(d, large[1]).decoded);
  EXPECT_EQ(opens.opened, 2);
  EXPECT_EQ(d.image_size(), 640u * 480 * 3 / 2);
  EXPECT_GT(vcodectest::LumaPsnr(d.picture(), large[1].picture.data(), 640, 480), 30.0);
}

TEST_F(CodecVideoDecoderTest, OversizedOrEmptySizesAreRefusedBeforeAnyBuffer) {
  auto stream = codecrendertest::EncodeStream(320, 240, 2, 15, 30, 1000);
  ASSERT_EQ(stream.size(), 2u);
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  ASSERT_TRUE(Decode(d, stream[0]).decoded);
  const uint8_t* picture = d.picture();
  struct Case {
    uint32_t w8, h8;
    const char* log;
  };
  for (const Case& c : {Case{4095, 4095, "size[32760 x 32760] above the largest decoded size"},
                        Case{4095, 30, "size[32760 x 240] above"}, Case{513, 288, "size[4104 x 2304] above"},
                        Case{0, 30, "width[0] or height[30] error!"}, Case{40, 0, "width[40] or height[0] error!"}}) {
    // A key frame carrying the real payload under a lying header.
    auto liar = stream[0];
    liar.header.width8 = c.w8;
    liar.header.height8 = c.h8;
    wvideo::WriteVideoFrameHeader(liar.header, liar.bytes.data());
    EXPECT_FALSE(Decode(d, liar).decoded) << c.w8 << "x" << c.h8;
    EXPECT_TRUE(Logged(c.log)) << c.log;
  }
  // The decoder of the stream's real size is untouched.
  EXPECT_EQ(opens.opened, 1);
  EXPECT_EQ(d.picture(), picture);
  EXPECT_TRUE(Decode(d, stream[1]).decoded);
}

TEST_F(CodecVideoDecoderTest, AStreamLargerThanItsHeaderSaysIsNotWrittenPastTheBuffer) {
  // The header claims 160x120, the pictures are 320x240.
  auto stream = codecrendertest::EncodeStream(320, 240, 2, 15, 30, 1000);
  ASSERT_EQ(stream.size(), 2u);
  CodecVideoDecoder d(5, nullptr);
  for (auto& f : stream) {
    f.header.width8 = 20;
    f.header.height8 = 15;
    wvideo::WriteVideoFrameHeader(f.header, f.bytes.data());
    EXPECT_FALSE(Decode(d, f).decoded);
  }
}

TEST_F(CodecVideoDecoderTest, WmvPicturesAreYv12) {
  EXPECT_EQ(wvideo::DecodedPictureFormat(2, 64, 48).biCompression, FOURCC_YV12);
  EXPECT_EQ(wvideo::DecodedPictureFormat(9, 64, 48).biCompression, FOURCC_I420);
  EXPECT_EQ(wvideo::DecodedPictureFormat(3, 64, 48).biPlanes, 3);
}

TEST_F(CodecVideoDecoderTest, RecreateWaitsForAKeyFrame) {
  auto stream = codecrendertest::EncodeStream(320, 240, 8, 15, 4, 1000);
  ASSERT_EQ(stream.size(), 8u);
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  ASSERT_TRUE(Decode(d, stream[0]).decoded);
  d.MarkForRecreate();
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(Decode(d, stream[i]).decoded) << i;
  EXPECT_TRUE(Decode(d, stream[4]).decoded);
  EXPECT_EQ(opens.opened, 2);
}

}  // namespace
