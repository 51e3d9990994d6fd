// The plug-in capture source with a fake plug-in that paces I420 pictures
// from its own thread, as a real one does.
#include "Client/public_zodivi/ZODivi/avdevice_video/plugin_video_capture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/tests/test_codecs.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"

namespace {

using capturetest::Codecs;

// Grants 320x240 whatever is asked and sends samples with a format record
// of `format_len` bytes.
class FakePlugin final : public IAVPlugin {
 public:
  explicit FakePlugin(int32_t kind) : kind_(kind) {}
  ~FakePlugin() { Stop(); }

  int32_t GetKind() override { return kind_; }
  void Reserved1() override {}
  void Reserved2() override {}
  int32_t ShowPropertyPage(void*) override { return 0; }
  // Enabling starts a fresh pacing thread after joining any earlier one, so at most one thread
  // delivers samples. Disabling joins it, either at once or, with flush_on_stop, after one more
  // callback has returned.
  void EnableCapture(int32_t media, int32_t enable) override {
    EXPECT_EQ(media, kPluginMediaVideo);
    if (enable) {
      Stop();
      // Written without the mutex because Stop() has just joined the only other thread that reads
      // it.
      stop_ = false;
      thread_ = std::thread([this] { Run(); });
      return;
    }
    // Without a running thread nobody would deliver the flushed picture, and the wait below would
    // run its full five seconds.
    if (flush_on_stop && thread_.joinable()) {
      // Hands its last picture over before it stops, and waits (bounded)
      // for that callback to return.
      std::unique_lock<std::mutex> hold(m_);
      // The target is relative to what has already been delivered: with 2 callbacks returned, the
      // wait ends when the third has. cv_.wait_for releases the mutex meanwhile, which the pacing
      // thread needs to count its delivery.
      const int target = delivered_ + 1;
      flush_ = true;
      cv_.notify_all();
      flushed_in_time = cv_.wait_for(hold, std::chrono::seconds(5), [&] { return delivered_ >= target; });
      if (!flushed_in_time) {
        // The callback is stuck on its caller's lock: stop without waiting
        // here; the destructor joins once the caller lets it go.
        stop_ = true;
        return;
      }
    }
    Stop();
  }
  void SetSampleCallback(int32_t, AVPluginSampleCallback cb, uint64_t user) override {
    std::lock_guard<std::mutex> hold(m_);
    cb_ = cb;
    user_ = user;
  }
  void Reserved6() override {}
  void Reserved7() override {}
  void Reserved8() override {}
  int32_t SetMediaFormat(int32_t, const void* format, uint32_t size) override {
    EXPECT_EQ(size, 28u);
    std::memcpy(&asked, format, sizeof(asked));
    return 0;
  }
  int32_t GetMediaFormat(int32_t, void* format, uint32_t size) override {
    EXPECT_EQ(size, 28u);
    std::memcpy(format, &granted, sizeof(granted));
    return 0;
  }

  // Waits until n callbacks have returned, not merely started. The count runs over the plug-in's
  // whole life and is not reset when capture restarts.
  bool WaitDelivered(int n) {
    std::unique_lock<std::mutex> hold(m_);
    return cv_.wait_for(hold, std::chrono::seconds(30), [&] { return delivered_ >= n; });
  }

  bool flush_on_stop = false;
  bool flushed_in_time = false;
  PluginVideoFormat asked{};
  PluginVideoFormat granted{28, FOURCC_I420, 30, 320, 240, 12, 320 * 240 * 3 / 2};
  // Atomic because a test changes it while the pacing thread is reading it for each sample.
  std::atomic<uint32_t> format_len{28};

 private:
  // Sets the flag under the mutex so that the pacing thread cannot miss it between testing its
  // predicate and going to sleep. The mutex is released before the join, as the thread needs it to
  // finish its round. Calling this with no thread running does nothing harmful, so the destructor
  // can repeat it.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Delivers one picture per round, cycling through a small prepared set that lives as long as the
  // thread does. Each round waits for its time slot, copies the callback, calls it unlocked and
  // then counts it.
  void Run() {
    const auto pictures = vcodectest::LavfiFrames("testsrc2", 320, 240, 30, 8);
    auto next = std::chrono::steady_clock::now();
    for (size_t i = 0;; ++i) {
      AVPluginSampleCallback cb;
      uint64_t user;
      {
        std::unique_lock<std::mutex> hold(m_);
        // A timeout means the next picture is due. An early wake ends the thread only when no
        // flush is pending; with one pending, the picture goes out ahead of its slot and the stop
        // flag is looked at again in the next round.
        if (cv_.wait_until(hold, next, [this] { return stop_ || flush_; }) && !flush_) return;
        flush_ = false;
        // Advancing the schedule rather than the current time keeps slow callbacks from stretching
        // the average pace.
        next += std::chrono::milliseconds(33);
        cb = cb_;
        user = user_;
      }
      AVPluginSample sample{};
      sample.format = &granted;
      sample.format_length = format_len;
      sample.capture_time_ms = static_cast<uint32_t>(i * 33);
      sample.data = pictures[i % pictures.size()].data();
      sample.data_length = pictures[i % pictures.size()].size();
      // Called without the mutex: the callback may block on a lock of its receiver, and the thread
      // that holds that lock may be waiting in EnableCapture, which needs this mutex.
      if (cb) cb(&sample, user);
      std::lock_guard<std::mutex> hold(m_);
      // Counted after the callback returns, which is what lets EnableCapture and WaitDelivered
      // tell a finished callback from a stuck one.
      ++delivered_;
      cv_.notify_all();
    }
  }

  int32_t kind_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool flush_ = false;
  int delivered_ = 0;
  AVPluginSampleCallback cb_ = nullptr;
  uint64_t user_ = 0;
  std::thread thread_;
};

// Keeps the header word of each frame of at least 8 bytes, so a test can wait for encoded output
// and then check the size written in it. Shorter frames are not counted by Wait.
struct Sink : IVideoDataSink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint64_t> headers;
  int OnVideoData(uint64_t, const uint8_t* data, uint32_t len, int8_t) override {
    std::lock_guard<std::mutex> hold(m);
    if (len >= 8) headers.push_back(WVideo::CVideoEncProcessor::ReadHeader(data));
    cv.notify_all();
    return 0;
  }
  bool Wait(size_t n) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::seconds(30), [&] { return headers.size() >= n; });
  }
};

// Asks for 640x480, deliberately unlike the 320x240 the fake plug-in grants, so that a test can
// tell which of the two sizes was used.
Video_Param Param() {
  Video_Param p;
  p.CapParam.nWidth = 640;
  p.CapParam.nHeight = 480;
  p.CapParam.nFrameRate = 30;
  p.EncParam.nEncoderID = VIDEO_CODEC_H264;
  p.EncParam.nEncoderMode = 1;
  p.EncParam.nBitRate = 300000;
  p.EncParam.nKeyFrameInterval = 30;
  return p;
}

TEST(PluginVideoCaptureTest, AsksI420AndEncodesAtTheGrantedSize) {
  Codecs codecs(false);
  FakePlugin plugin(0);
  Sink sink;
  auto* source = new av_device::CPluginVideoCapture(3, &plugin);
  Video_Param p = Param();
  ASSERT_EQ(source->StartCapture(&p, &sink), 0);
  source->EnableDataSink(1);
  // The last field is the byte size of one I420 picture at 12 bits per pixel: 640 * 480 * 12 / 8 =
  // 460800.
  const PluginVideoFormat want{28, FOURCC_I420, 30, 640, 480, 12, 640 * 480 * 12 / 8};
  EXPECT_EQ(plugin.asked, want) << "the 28-byte request the source sends";
  EXPECT_EQ(source->AgreedFormat(), plugin.granted);
  ASSERT_TRUE(sink.Wait(3));
  source->StopCapture();
  EXPECT_EQ(source->DetachAVPlugin(), &plugin);
  source->Release();
  std::lock_guard<std::mutex> hold(sink.m);
  // The header holds width and height in units of 8 pixels, in 12 bits each: 40 and 30 for the
  // granted size. Encoding at the requested size would give 80 and 60.
  EXPECT_EQ((sink.headers.back() >> 8) & 0xFFF, 320u / 8);
  EXPECT_EQ((sink.headers.back() >> 20) & 0xFFF, 240u / 8);
}

// A plug-in may wait, when capture is disabled, for a sample callback in
// progress (here: its last picture, handed over while it stops). Stopping
// must not hold what that callback needs.
TEST(PluginVideoCaptureTest, StoppingLetsASampleInProgressFinish) {
  Codecs codecs(false);
  FakePlugin plugin(0);
  plugin.flush_on_stop = true;
  Sink sink;
  auto* source = new av_device::CPluginVideoCapture(5, &plugin);
  Video_Param p = Param();
  ASSERT_EQ(source->StartCapture(&p, &sink), 0);
  source->EnableDataSink(1);
  // Makes sure the pacing thread is running and calling back, so that the stop has a live plug-in
  // to flush.
  ASSERT_TRUE(plugin.WaitDelivered(2));
  source->StopCapture();
  EXPECT_TRUE(plugin.flushed_in_time) << "the last sample's callback could not finish while capture stopped";
  // Restarting and detaching stop the plug-in the same way.
  plugin.flushed_in_time = false;
  ASSERT_EQ(source->StartCapture(&p, &sink), 0);
  // The count goes on from the first run: two samples and the flushed one make three, so a fourth
  // normally comes from the restarted thread.
  ASSERT_TRUE(plugin.WaitDelivered(4));
  EXPECT_EQ(source->DetachAVPlugin(), &plugin);
  EXPECT_TRUE(plugin.flushed_in_time) << "the last sample's callback could not finish while the plug-in was detached";
  source->Release();
}

TEST(PluginVideoCaptureTest, DropsSamplesWithAWrongFormatRecord) {
  Codecs codecs(false);
  FakePlugin plugin(kPluginKindNoWindowAdapt);
  plugin.format_len = 20;
  Sink sink;
  auto* source = new av_device::CPluginVideoCapture(4, &plugin);
  Video_Param p = Param();
  ASSERT_EQ(source->StartCapture(&p, &sink), 0);
  source->EnableDataSink(1);
  EXPECT_EQ(source->AdjustVideoParamByWndSize(100, 100), 0) << "kind 513 ignores window sizes";
  EXPECT_EQ(source->SetVideoBitRate(1), 0);
  EXPECT_EQ(source->StartRecordCapEnc(), 0);
  // Fifteen callbacks have returned by then, so the empty sink is not just a matter of looking too
  // early.
  ASSERT_TRUE(plugin.WaitDelivered(15));
  {
    std::lock_guard<std::mutex> hold(sink.m);
    EXPECT_TRUE(sink.headers.empty()) << "samples with a 20-byte record are dropped";
  }
  // Correcting only the record length makes frames arrive, which shows that the length alone had
  // kept them out.
  plugin.format_len = 28;
  ASSERT_TRUE(sink.Wait(2));
  source->Release();
}

}  // namespace
