// The coded-video proxy with its real thread, real x264 frames, the real
// decoder and a memory target, paced by a test clock: key-frame gating and
// its one notification, size changes, the pause gate, the last key frame
// and the last picture, and hostile headers.
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_codec_video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "platform/ui/parent_view.h"

using codecrendertest::EncodedFrame;
using codecrendertest::g_now;
using codecrendertest::Logged;
using wvideo::RenderProxyCodecVideo;

namespace {

// The test thread writes encoded frames to the proxy, whose own thread decodes and draws them, and
// what comes back through the callbacks is compared with the source pictures. Feed moves the
// shared clock, writes, wakes the thread and waits for the queue to empty. An empty queue only
// means the frame was taken, so tests also wait for the picture count. Both callbacks record under
// one mutex, which the waits and the readers share. The clock must be set before the proxy opens,
// and the proxy must end before the pool is checked.
constexpr uint32_t kRenderId = 3;
constexpr uint32_t kStreamId = 9;
// Real time, not the test clock. It is only an upper bound: a wait ends as soon as its condition
// holds.
constexpr auto kEventWait = std::chrono::seconds(20);

// The pool is declared before the proxy that points to it, so it is also destroyed after it.
class RenderProxyCodecVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codecrendertest::CaptureLog();
    g_now = 100000;
    view_ = platform::ui::ParentView::CreateMemory(320, 240);
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = 5;
    notify.pCallback = &RenderProxyCodecVideoTest::OnNotify;
    notify.nMsgId = 77;
    // The fixture's address travels as an integer and is cast back in OnNotify.
    notify.nUserData = reinterpret_cast<uint64_t>(this);
    proxy_ = std::make_unique<RenderProxyCodecVideo>(kRenderId, view_->AsHandle(), &notify, &pool_, kStreamId,
                                                     &codecrendertest::TestNow);
    // Set before Open starts the work, so that the first picture cannot be missed.
    proxy_->SetRawDataCallback(this, &RenderProxyCodecVideoTest::OnPicture);
    ASSERT_TRUE(proxy_->Open());
  }
  void TearDown() override {
    if (proxy_) {
      // The proxy is ended first, so nothing still holds a pooled buffer or draws into the view
      // when the lines below run.
      proxy_->Destroy();
      proxy_.reset();
    }
    EXPECT_EQ(pool_.GetFreeCount(), pool_.GetTotal()) << "every pooled buffer given back";
    view_->Release();
    codecrendertest::StopLog();
  }

  static int OnNotify(uint32_t msg, uint64_t event, int64_t value, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<RenderProxyCodecVideoTest*>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    EXPECT_EQ(msg, 77u);
    self->events_.emplace_back(static_cast<uint32_t>(event), value);
    self->changed_.notify_all();
    return 1;
  }
  static int32_t OnPicture(void* user, tagBITMAPINFOHEADER* format, uint8_t* picture, uint32_t length) {
    auto* self = static_cast<RenderProxyCodecVideoTest*>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    // The picture is copied, so later checks do not depend on the proxy's buffer once this call
    // returns.
    self->pictures_.emplace_back(picture, picture + length);
    self->formats_.push_back(*format);
    self->changed_.notify_all();
    return 0;
  }

  // Moves the clock to a frame's time, writes it and waits until the thread
  // has taken it (the clock moves only here, so each frame is due exactly
  // when written).
  void Feed(const EncodedFrame& f) {
    // The first frame ties stream time to the test clock. With stamp 1000 at clock 100000, a frame
    // stamped 1066 sets the clock to 100066.
    if (!have_first_ts_) {
      first_ts_ = f.header.time_stamp;
      first_now_ = g_now;
      have_first_ts_ = true;
    }
    g_now = first_now_ + wvideo::FrameTimeDiff(f.header.time_stamp, first_ts_);
    proxy_->Write(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), nullptr);
    // Nothing signals the thread when the test clock moves, so it is woken to look again.
    proxy_->Wake();
    EXPECT_TRUE(WaitUntil([&] { return proxy_->render_buffer().QueuedFrames() == 0; }));
  }
  // The condition runs with mutex_ held, so it must not call Pictures() or Events(), which lock
  // the same mutex. Not every condition is announced through changed_ (the queue length and the
  // log are not), so it is tested again at least about every 5 ms, and once more at the deadline.
  bool WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kEventWait;
    while (!done()) {
      if (changed_.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() +
                                                           std::chrono::milliseconds(5))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= deadline)
        return done();
    }
    return true;
  }
  size_t Pictures() {
    std::lock_guard<std::mutex> hold(mutex_);
    return pictures_.size();
  }
  bool WaitPictures(size_t n) {
    // Reads the vector directly, because the lock is already held here.
    return WaitUntil([&] { return pictures_.size() >= n; });
  }
  std::vector<std::pair<uint32_t, int64_t>> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

  wvideo::RenderFramePool pool_{wvideo::kRenderFramePoolBlock};
  platform::ui::ParentView* view_ = nullptr;
  std::unique_ptr<RenderProxyCodecVideo> proxy_;
  codecrendertest::CodecsLoaded codecs_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint32_t, int64_t>> events_;
  std::vector<std::vector<uint8_t>> pictures_;
  std::vector<tagBITMAPINFOHEADER> formats_;
  bool have_first_ts_ = false;
  uint32_t first_ts_ = 0;
  uint32_t first_now_ = 0;
};

// A first picture is announced as event 4097 with the render id as its value.
const std::vector<std::pair<uint32_t, int64_t>> kOneFirstPicture = {{4097, kRenderId}};

TEST_F(RenderProxyCodecVideoTest, PicturesStartAtTheFirstKeyFrameWithOneNotification) {
  auto stream = codecrendertest::EncodeStream(320, 240, 20, 15, 15, 1000);
  ASSERT_EQ(stream.size(), 20u);
  const size_t key = codecrendertest::NextKeyFrame(stream, 1);
  ASSERT_LT(key, 18u);
  // Each frame from the key frame on gives one picture; a key frame at 15 would leave 5.
  const size_t shown = stream.size() - key;
  // Joined after the first key frame. Frames are decoded in order, so once
  // the pictures from the next key frame on are in, the frames before it
  // are known to have given none.
  for (size_t i = 2; i < stream.size(); ++i) Feed(stream[i]);
  ASSERT_TRUE(WaitPictures(shown));
  EXPECT_TRUE(Logged("wh[0,0 to 40,30] chage!"));
  EXPECT_EQ(Pictures(), shown);
  EXPECT_EQ(Events(), kOneFirstPicture);
  // Every picture drawn into the memory target, in 32 bits.
  auto* memory = view_->memory();
  // Drawing is counted apart from the picture callback, so it needs a wait of its own.
  ASSERT_TRUE(memory->WaitForFrameCount(shown, kEventWait));
  auto drawn = memory->LastFrame();
  EXPECT_EQ(drawn.width, 320);
  EXPECT_EQ(drawn.height, 240);
  // The pictures are the source's.
  std::lock_guard<std::mutex> hold(mutex_);
  for (size_t i = 0; i < pictures_.size(); ++i) {
    EXPECT_EQ(formats_[i].biCompression, FOURCC_I420);
    // Picture i belongs to source frame key + i, which also proves that no earlier frame slipped
    // in.
    EXPECT_GT(vcodectest::LumaPsnr(pictures_[i].data(), stream[key + i].picture.data(), 320, 240), 30.0) << i;
  }
}

TEST_F(RenderProxyCodecVideoTest, DecodingIsSummedUpEveryFiveSeconds) {
  auto stream = codecrendertest::EncodeStream(320, 240, 7, 15, 15, 1000);
  ASSERT_EQ(stream.size(), 7u);
  // One frame a second: the window opens at the first and closes at the
  // sixth, 5000 ms later, with six pictures decoded.
  for (size_t i = 0; i < stream.size(); ++i) {
    stream[i].header.time_stamp = 1000 + 1000 * static_cast<uint32_t>(i);
    // Feed takes the time from the header struct but the proxy sees only the bytes, so the new
    // stamp goes into both.
    wvideo::WriteVideoFrameHeader(stream[i].header, stream[i].bytes.data());
    Feed(stream[i]);
    ASSERT_TRUE(WaitPictures(i + 1));
    EXPECT_EQ(codecrendertest::CountLogged("vidrenderdec"), i < 5 ? 0 : 1) << i;
  }
  // Six pictures in 5000 ms come to 1 a second in whole numbers. The text stops at the opening of
  // VideoOrg, so its contents are not checked.
  EXPECT_TRUE(Logged("{\"title\":\"vidrenderdec\",\"stmid\":9,\"dectype\":\"soft\",\"decw\":320,\"dech\":240,"
                     "\"decid\":3,\"decfr\":1,\"render\":\"true\",\"VideoOrg\":["));
}

TEST_F(RenderProxyCodecVideoTest, ANewSizeIsShownFromItsKeyFrame) {
  auto small = codecrendertest::EncodeStream(320, 240, 3, 15, 30, 1000);
  // Starts at 1200, after the last small frame at 1000 + 2000 / 15 = 1133, so the two streams
  // follow each other in time.
  auto large = codecrendertest::EncodeStream(640, 480, 3, 15, 30, 1200);
  ASSERT_EQ(small.size(), 3u);
  ASSERT_EQ(large.size(), 3u);
  for (auto& f : small) Feed(f);
  ASSERT_TRUE(WaitPictures(3));
  Feed(large[1]);  // a delta frame of the new size: dropped
  // Its stamp is 1200 and the dropped frame had 1266, so this call moves the test clock back by 66
  // ms.
  Feed(large[0]);
  Feed(large[1]);
  Feed(large[2]);
  ASSERT_TRUE(WaitPictures(6));
  EXPECT_TRUE(Logged("wh[40,30 to 80,60] chage!"));
  EXPECT_EQ(Pictures(), 6u);
  // The first picture after a size change is announced again, so there are two events.
  EXPECT_EQ(Events(), (std::vector<std::pair<uint32_t, int64_t>>{{4097, kRenderId}, {4097, kRenderId}}));
  VideoRender_State state;
  proxy_->GetState(&state);
  EXPECT_EQ(state.dwWidth, 640u);
  EXPECT_EQ(state.dwHeight, 480u);
  EXPECT_EQ(state.nEncoderID, VIDEO_CODEC_H264);
  ASSERT_TRUE(view_->memory()->WaitForFrameCount(6, kEventWait));
  EXPECT_EQ(view_->memory()->LastFrame().width, 640);
}

TEST_F(RenderProxyCodecVideoTest, PauseDropsFramesAndResumeWaitsForAKeyFrame) {
  auto stream = codecrendertest::EncodeStream(320, 240, 40, 15, 15, 1000);
  ASSERT_EQ(stream.size(), 40u);
  ASSERT_EQ(codecrendertest::NextKeyFrame(stream, 35), stream.size()) << "35-39 must be delta frames";
  for (int i = 0; i < 3; ++i) Feed(stream[i]);
  ASSERT_TRUE(WaitPictures(3));
  EXPECT_TRUE(proxy_->Pause(1));
  // Pause reports whether the state changed; asking for the same state again gives false.
  EXPECT_FALSE(proxy_->Pause(1));
  // Paused: counted, not queued; the thread waits at the gate.
  for (int i = 3; i < 35; ++i) Feed(stream[i]);
  EXPECT_EQ(proxy_->render_buffer().QueuedFrames(), 0u);
  VideoRender_State state;
  proxy_->GetState(&state);
  // Frames come in at 15 a second while paused, and the rate must show that although none is
  // decoded.
  EXPECT_EQ(state.nFrameRate, 15) << "the receive rate counts paused frames";
  EXPECT_GT(state.nBitrate, 0);
  EXPECT_EQ(Pictures(), 3u);
  EXPECT_TRUE(proxy_->Pause(0));
  EXPECT_FALSE(proxy_->Pause(0));
  // Delta frames after the resume give nothing; the key frame at 40 would.
  for (int i = 35; i < 40; ++i) Feed(stream[i]);
  // 40 * 1000 / 15 = 2666, so this stream starts at 3666, the stamp frame 40 would have had, and
  // the clock runs on without a jump.
  auto more = codecrendertest::EncodeStream(320, 240, 2, 15, 15, 1000 + 40 * 1000 / 15);
  ASSERT_EQ(more.size(), 2u);
  Feed(more[0]);
  Feed(more[1]);
  ASSERT_TRUE(WaitPictures(5));
  // Three before the pause and two from the new stream: the delta frames after the resume added
  // none.
  EXPECT_EQ(Pictures(), 5u);
  // Resuming starts the wait for a first picture over, hence the second event.
  EXPECT_EQ(Events(), (std::vector<std::pair<uint32_t, int64_t>>{{4097, kRenderId}, {4097, kRenderId}}));
}

TEST_F(RenderProxyCodecVideoTest, DestroyWhilePausedEndsTheThread) {
  EXPECT_TRUE(proxy_->Pause(1));
  // TearDown calls Destroy once more on this proxy, so a second call has to be harmless.
  proxy_->Destroy();
  EXPECT_FALSE(proxy_->IsStarted());
  EXPECT_FALSE(proxy_->Pause(0)) << "a destroyed proxy does not change state";
}

TEST_F(RenderProxyCodecVideoTest, LastKeyFrameAndLastPictureAreReadBackBySize) {
  // Any value but zero will do; it shows that the failing call really writes the count.
  uint32_t count = 123;
  EXPECT_FALSE(proxy_->ReadLastFrame(nullptr, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(proxy_->ReadLastFrame(nullptr, nullptr));
  tagBITMAPINFOHEADER format{};
  // The codes are the standard E_FAIL when there is no picture yet and E_INVALIDARG when an output
  // pointer is null.
  EXPECT_EQ(proxy_->ReadLastFrame2(nullptr, 0, &count, &format), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(proxy_->ReadLastFrame2(nullptr, 0, nullptr, &format), static_cast<HRESULT>(0x80070057));
  EXPECT_EQ(proxy_->ReadLastFrame2(nullptr, 0, &count, nullptr), static_cast<HRESULT>(0x80070057));

  auto stream = codecrendertest::EncodeStream(320, 240, 3, 15, 30, 1000);
  ASSERT_EQ(stream.size(), 3u);
  for (auto& f : stream) Feed(f);
  ASSERT_TRUE(WaitPictures(3));
  const auto& key = stream[0].bytes;
  const uint32_t key_size = static_cast<uint32_t>(key.size());

  struct Case {
    bool with_buffer;
    uint32_t given;
    bool result;
    uint32_t count_after;
  };
  // Without a buffer, or with one that is too small, the call fails and the count becomes the size
  // needed. With a larger buffer it succeeds and leaves the count as given, so the count after
  // success is not the frame's length.
  for (const Case& c : {Case{false, 0, false, key_size}, Case{false, key_size + 10, false, key_size},
                        Case{true, key_size - 1, false, key_size}, Case{true, key_size, true, key_size},
                        Case{true, key_size + 10, true, key_size + 10}}) {
    std::vector<uint8_t> out(key_size + 10, 0);
    count = c.given;
    EXPECT_EQ(proxy_->ReadLastFrame(c.with_buffer ? out.data() : nullptr, &count), c.result) << c.given;
    EXPECT_EQ(count, c.count_after) << c.given;
    if (c.result) {
      EXPECT_TRUE(std::equal(key.begin(), key.end(), out.begin())) << "the key frame, header included";
    }
  }

  const uint32_t image = 320 * 240 * 3 / 2;
  std::vector<uint8_t> picture(image);
  // One byte short gives E_OUTOFMEMORY, but count and format are still filled in, so a caller can
  // size its buffer from the failed call.
  EXPECT_EQ(proxy_->ReadLastFrame2(picture.data(), image - 1, &count, &format), static_cast<HRESULT>(0x8007000E));
  EXPECT_EQ(count, image);
  EXPECT_EQ(format.biWidth, 320);
  ASSERT_EQ(proxy_->ReadLastFrame2(picture.data(), image, &count, &format), S_OK);
  // This is the newest picture, from frame 2, while ReadLastFrame above returned frame 0, the last
  // key frame.
  EXPECT_GT(vcodectest::LumaPsnr(picture.data(), stream[2].picture.data(), 320, 240), 30.0);
}

TEST_F(RenderProxyCodecVideoTest, HostileFramesLeaveTheStreamWorking) {
  auto stream = codecrendertest::EncodeStream(320, 240, 4, 15, 30, 1000);
  ASSERT_EQ(stream.size(), 4u);
  Feed(stream[0]);
  ASSERT_TRUE(WaitPictures(1));
  // Header only, and a key frame that claims 32760 x 32760.
  auto bare = codecrendertest::MakeFrame(stream[1].header, 0);
  proxy_->Write(bare.data(), static_cast<uint32_t>(bare.size()), nullptr);
  EXPECT_EQ(proxy_->render_buffer().QueuedFrames(), 0u);
  EncodedFrame huge = stream[0];
  huge.header.width8 = huge.header.height8 = 4095;
  // Takes the next frame's stamp, so the clock moves forward as usual and the frame is due when it
  // is fed.
  huge.header.time_stamp = stream[1].header.time_stamp;
  wvideo::WriteVideoFrameHeader(huge.header, huge.bytes.data());
  Feed(huge);
  // The refusal is logged after the frame has left the queue, so the end of Feed is too early to
  // check for it.
  ASSERT_TRUE(WaitUntil([] { return Logged("above the largest decoded size"); }));
  // These delta frames build on stream[0], so they decode only if the refused key frame left the
  // open decoder alone.
  for (int i = 1; i < 4; ++i) Feed(stream[i]);
  ASSERT_TRUE(WaitPictures(4));
  VideoRender_State state;
  proxy_->GetState(&state);
  EXPECT_EQ(state.dwWidth, 320u);
}

TEST_F(RenderProxyCodecVideoTest, SavePictureWritesTheDecodedPicture) {
  EXPECT_FALSE(proxy_->SavePicture(nullptr));
  // A path of 256 characters is refused as an invalid argument, just like a null one.
  EXPECT_FALSE(proxy_->SavePicture(std::wstring(256, L'a').c_str()));
  EXPECT_TRUE(Logged("ERR:RenderProxyCodecData::SavePicture, Invalid args!"));
  auto stream = codecrendertest::EncodeStream(320, 240, 1, 15, 30, 1000);
  ASSERT_EQ(stream.size(), 1u);
  Feed(stream[0]);
  ASSERT_TRUE(WaitPictures(1));
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("codec-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::wstring path = (dir / "picture.bmp").wstring();
  EXPECT_TRUE(proxy_->SavePicture(path.c_str()));
  std::error_code ec;
  // A 14-byte file header and a 40-byte info header, then 240 rows of 24-bit pixels. A row is 960
  // bytes, already a multiple of 4, so it has no padding. With the error code a missing file fails
  // the comparison instead of throwing.
  EXPECT_EQ(std::filesystem::file_size(dir / "picture.bmp", ec), 54u + 320 * 3 * 240);
  std::filesystem::remove_all(dir);
}

}  // namespace
