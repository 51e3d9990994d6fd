// The stream's decoder over frames from the real encoder: gating on key
// frames, size changes, the decode limit and the picture it leaves.
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"

#include <gtest/gtest.h>

#include <atomic>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "Client/public_zodivi/third/VCodecWrapper/vcodec_wrapper.h"
#include "vezororod/framework/config_center.h"

using codecrendertest::Logged;
using wvideo::CodecVideoDecoder;

namespace {

// Frames encoded as the sender does, intact or with rewritten headers, go straight into a decoder,
// and the checks cover the result of each call, the picture left behind and how often a decoder
// was created or opened. The listener counts the openings, and the captured log tells one refusal
// from another. The first fixture passes no hardware context. The second passes one and registers
// a fake direct-render decoder, so that one flag can force the fallback to software. In both,
// codecs must be loaded before a stream is encoded.
struct Opens : CodecVideoDecoder::Listener {
  int created = 0;
  int opened = 0;
  std::vector<int> direct;  // bDirectRender of each decoder asked for
  tagBITMAPINFOHEADER format{};
  void OnDecoderCreated(const VCodecHandle& h) override {
    ++created;
    // Kept in creation order, so a fall from direct rendering to software reads as {1, 0}.
    direct.push_back(h.bDirectRender);
  }
  void OnDecoderOpened(const tagBITMAPINFOHEADER& f) override {
    ++opened;
    format = f;
  }
};

// The codecs are a member, so they are loaded before SetUp and outlive every decoder that is local
// to a test body.
class CodecVideoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { codecrendertest::CaptureLog(); }
  void TearDown() override { codecrendertest::StopLog(); }

  // Header and bytes are passed separately, so a test that changes the header also writes it back
  // into the bytes to keep the two in step.
  CodecVideoDecoder::Result Decode(CodecVideoDecoder& d, const codecrendertest::EncodedFrame& f) {
    return d.Decode(f.header, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), nullptr);
  }

  codecrendertest::CodecsLoaded codecs_;
};

TEST_F(CodecVideoDecoderTest, NothingBeforeTheFirstKeyFrameThenPicturesOfTheSource) {
  // The stream is joined at frame 2, after its first key frame.
  auto stream = codecrendertest::EncodeStream(320, 240, 20, 15, 15, 1000);
  ASSERT_EQ(stream.size(), 20u);
  // The search starts at 1 because frame 0 is itself a key frame, the one this viewer missed.
  const size_t key = codecrendertest::NextKeyFrame(stream, 1);
  ASSERT_LT(key, 18u);
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  for (size_t i = 2; i < key; ++i) EXPECT_FALSE(Decode(d, stream[i]).decoded) << i;
  EXPECT_EQ(d.picture(), nullptr);
  EXPECT_EQ(opens.opened, 0);
  // Sizes are logged in units of 8 pixels: 320 / 8 = 40 and 240 / 8 = 30. The 0,0 is the state
  // before any decoder is open.
  EXPECT_TRUE(Logged("wh[0,0 to 40,30] chage!"));
  for (size_t i = key; i < stream.size(); ++i) {
    auto r = Decode(d, stream[i]);
    ASSERT_TRUE(r.decoded) << i;
    EXPECT_FALSE(r.direct);
    // H.264 loses detail, so the picture is compared by signal-to-noise ratio instead of byte by
    // byte.
    EXPECT_GT(vcodectest::LumaPsnr(d.picture(), stream[i].picture.data(), 320, 240), 30.0) << i;
  }
  EXPECT_EQ(opens.opened, 1);
  EXPECT_EQ(opens.format.biWidth, 320);
  EXPECT_EQ(opens.format.biHeight, 240);
  EXPECT_EQ(opens.format.biCompression, FOURCC_I420);
  // I420 holds 76800 luma bytes and two quarter-size chroma planes of 19200 each, 115200 in all.
  EXPECT_EQ(opens.format.biSizeImage, 320u * 240 * 3 / 2);
  // Frames dropped while waiting for the key frame are not counted as decoded.
  EXPECT_EQ(d.TakeDecodedCount(), stream.size() - key);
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
  // This delta frame builds on small[1], so decoding it shows that the refused frame did not
  // disturb the reference pictures.
  EXPECT_TRUE(Decode(d, small[2]).decoded);
  // Its key frame opens a decoder of the new size.
  ASSERT_TRUE(Decode(d, large[0]).decoded);
  // The same frame was refused above; only the key frame before it makes the difference.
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
  // The address is compared again at the end: a refused size must not replace the picture buffer.
  const uint8_t* picture = d.picture();
  struct Case {
    uint32_t w8, h8;
    const char* log;
  };
  // The header counts in eights: 4095 * 8 = 32760 and 513 * 8 = 4104, one step above the 4096 that
  // still fits. One side out of range is enough to be refused, and so is one side of zero.
  for (const Case& c : {Case{4095, 4095, "size[32760 x 32760] above the largest decoded size"},
                        Case{4095, 30, "size[32760 x 240] above"}, Case{513, 288, "size[4104 x 2304] above"},
                        Case{0, 30, "width[0] or height[30] error!"}, Case{40, 0, "width[40] or height[0] error!"}}) {
    // A key frame carrying the real payload under a lying header.
    auto liar = stream[0];
    liar.header.width8 = c.w8;
    liar.header.height8 = c.h8;
    wvideo::WriteVideoFrameHeader(liar.header, liar.bytes.data());
    EXPECT_FALSE(Decode(d, liar).decoded) << c.w8 << "x" << c.h8;
    // Lines stay captured through the loop, so each case looks for a text of its own.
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
  // The header promises 160 * 120 * 3 / 2 = 28800 bytes, while a decoded picture needs 115200.
  // Such frames must count as not decoded.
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
  // Here biPlanes counts the separate Y, U and V planes.
  EXPECT_EQ(wvideo::DecodedPictureFormat(3, 64, 48).biPlanes, 3);
}

TEST_F(CodecVideoDecoderTest, RecreateWaitsForAKeyFrame) {
  auto stream = codecrendertest::EncodeStream(320, 240, 18, 15, 15, 1000);
  ASSERT_EQ(stream.size(), 18u);
  const size_t key = codecrendertest::NextKeyFrame(stream, 1);
  ASSERT_LT(key, stream.size());
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  ASSERT_TRUE(Decode(d, stream[0]).decoded);
  // The size does not change, yet delta frames are refused from here on, because a new decoder has
  // no reference pictures until a key frame arrives.
  d.MarkForRecreate();
  for (size_t i = 1; i < key; ++i) EXPECT_FALSE(Decode(d, stream[i]).decoded) << i;
  EXPECT_TRUE(Decode(d, stream[key]).decoded);
  EXPECT_EQ(opens.opened, 2);
}

// A direct-render hardware H.264 decoder (these machines have none): the
// software decoder behind it, failing every frame while told to.
struct FakeDirectDecoder {
  // The codec table holds plain function pointers, so the state they share has to be static.
  static inline std::atomic<bool> fail{false};
  static inline VideoCodecDllEx software{};
  // Also the fake's own index: with n built-in codecs they use 0 to n - 1 and the fake is n.
  // GetCount sets it, so it has to run before GetInfo.
  static inline int32_t builtin_count = 0;

  static void Info(VideoCodecPluginInfoEx* info) {
    VCodecFillInfo(info, {1, VIDEO_CODEC_H264, VCODEC_LIB_NATIVE_DEC, true, false, true, false, "Fake direct decoder"});
    info->bDirectRender = 1;
  }
  static void* Open(void* hw, const tagBITMAPINFOHEADER* f) { return software.DecoderOpen(hw, f); }
  static bool Decode(void* instance, Video_Code_Frame* frame, signed char output) {
    // The flag is tested first, so a frame that is told to fail never reaches the software
    // decoder.
    return !fail && software.DecoderFrameDec(instance, frame, output);
  }
  static void Close(void* instance) { software.DecoderClose(instance); }

  static int32_t GetCount(int32_t* count) {
    ZVVCodecGetCountEx_VCodecWraper(&builtin_count);
    *count = builtin_count + 1;
    return 0;
  }
  static int32_t GetInfo(int32_t index, VideoCodecDllEx* out) {
    // Other indexes, and a null target, are passed on to the built-in table.
    if (index != builtin_count || out == nullptr) return ZVVCodecGetInfoEx_VCodecWraper(index, out);
    *out = VideoCodecDllEx{&Info, nullptr, nullptr, nullptr, nullptr, &Open, &Decode, &Close, {}};
    return 0;
  }
};

class DirectRenderFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codecrendertest::CaptureLog();
    {
      // Scoped so that the stream is encoded with the ordinary codecs, before the loader is set up
      // again with the fake in its table.
      codecrendertest::CodecsLoaded encoders;
      stream_ = codecrendertest::EncodeStream(320, 240, 2, 15, 15, 1000);
    }
    // The software H.264 decoder the fake runs on.
    int32_t count = 0;
    ZVVCodecGetCountEx_VCodecWraper(&count);
    for (int32_t i = 0; i < count; ++i) {
      VideoCodecDllEx dll{};
      VideoCodecPluginInfoEx info{};
      // Entries that cannot be read or have no Info function are skipped, since nothing tells what
      // they are.
      if (ZVVCodecGetInfoEx_VCodecWraper(i, &dll) != 0 || dll.Info == nullptr) continue;
      dll.Info(&info);
      if (info.nCodecID == VIDEO_CODEC_H264 && info.isDecoder && !info.isHWAccel &&
          info.nCodecLib == VCODEC_LIB_FFMPEG_DEC)
        FakeDirectDecoder::software = dll;
    }
    ASSERT_NE(FakeDirectDecoder::software.DecoderOpen, nullptr);
    // Static state lives on between tests, so it is set afresh.
    FakeDirectDecoder::fail = false;
    g_videoCodecLoader.Release();
    g_videoCodecLoader.Init(nullptr, {&FakeDirectDecoder::GetCount, &FakeDirectDecoder::GetInfo,
                                      &ZVVCodecSetLogFuncEx_VCodecWraper});
    // One hardware decoder slot.
    center_ = new CConfigCenter(nullptr, "/nonexistent-zorvex-folder/__configcentertest.json");
    center_->AddRef();
    center_->LocalSet(CHWAccController::kDecoderKey, nullptr, 0, "1");
    g_hwAccController.SetConfigCenter(center_);
    // The unsupported marks are global; one left over for H.264 would keep the fake from being
    // chosen.
    g_hwAccController.ResetUnSupported();
  }
  void TearDown() override {
    // The controller is global too, so it lets go of the config centre before that is released
    // below.
    g_hwAccController.SetConfigCenter(nullptr);
    g_hwAccController.ResetUnSupported();
    g_videoCodecLoader.Release();
    // TearDown also runs when the assertion in SetUp fails, and then no config centre has been
    // made.
    if (center_ != nullptr) center_->Release();
    codecrendertest::StopLog();
  }
  CodecVideoDecoder::Result Decode(CodecVideoDecoder& d, const codecrendertest::EncodedFrame& f) {
    return d.Decode(f.header, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), &hw_context_);
  }

  CConfigCenter* center_ = nullptr;
  int hw_context_ = 0;
  std::vector<codecrendertest::EncodedFrame> stream_;
};

TEST_F(DirectRenderFallbackTest, TwoFailedKeyFramesInARowMoveTheStreamToSoftware) {
  const auto& stream = stream_;
  ASSERT_EQ(stream.size(), 2u);
  ASSERT_TRUE(stream[0].header.key_frame);
  Opens opens;
  CodecVideoDecoder d(5, &opens);
  // The direct decoder draws by itself: decoded, but no picture here.
  auto r = Decode(d, stream[0]);
  EXPECT_TRUE(r.decoded);
  EXPECT_TRUE(r.direct);
  FakeDirectDecoder::fail = true;
  // One failed key frame is forgiven.
  r = Decode(d, stream[0]);
  EXPECT_FALSE(r.decoded);
  // The count is logged as it stood before this failure: 0 for the first, 1 for the second.
  EXPECT_TRUE(Logged("HW Decode failed:stmid[5] CodecID[3] dwFailedKFCnt[0]"));
  EXPECT_FALSE(g_hwAccController.IsUnSupportedDecCodecID(3));
  // The second goes to software at once, with the same frame.
  r = Decode(d, stream[0]);
  EXPECT_TRUE(r.decoded);
  EXPECT_FALSE(r.direct);
  EXPECT_TRUE(Logged("dwFailedKFCnt[1]"));
  EXPECT_TRUE(g_hwAccController.IsUnSupportedDecCodecID(3));
  // Two creations in all: the forgiven failure kept the direct decoder, and the second failure
  // brought the software one.
  EXPECT_EQ(opens.direct, (std::vector<int>{1, 0}));
  EXPECT_GT(vcodectest::LumaPsnr(d.picture(), stream[0].picture.data(), 320, 240), 30.0);
  // A delta frame decodes at once, because the software decoder was started with the retried key
  // frame.
  EXPECT_TRUE(Decode(d, stream[1]).decoded);
}

}  // namespace
