// The render buffer on a test clock: pacing, the local clock's rate, the
// 4 s cut, the 5 s reset, the shared clock, wrapping clocks and reports.
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_render_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"

using codecrendertest::g_now;
using codecrendertest::Logged;
using wvideo::CVideoRenderBuffer;
using wvideo::VideoFrameHeaderV1;

namespace {

constexpr uint32_t kStream = 7;

class VideoRenderBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codecrendertest::CaptureLog();
    g_now = 100000;
    buffer_ = std::make_unique<CVideoRenderBuffer>(&pool_, kStream, &codecrendertest::TestNow);
  }
  void TearDown() override {
    buffer_.reset();
    EXPECT_EQ(pool_.GetFreeCount(), pool_.GetTotal()) << "every frame back in the pool";
    codecrendertest::StopLog();
  }

  void Push(uint32_t ts, bool key = false) {
    VideoFrameHeaderV1 h;
    h.codec_id = 3;
    h.key_frame = key;
    h.width8 = 80;
    h.height8 = 60;
    h.time_stamp = ts;
    auto frame = codecrendertest::MakeFrame(h);
    buffer_->PushFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  }

  // Takes one frame; its time stamp, or -1 when none was due.
  int64_t Take(uint32_t* wait = nullptr) {
    uint32_t w = 10;
    WBASELIB::WFlexBuffer* f = buffer_->TakeFrame(&w);
    if (wait != nullptr) *wait = w;
    if (f == nullptr) return -1;
    auto h = wvideo::ParseVideoFrameHeader(f->GetPtr(), f->GetDataLen());
    buffer_->FreeFrame(f);
    return h ? h->time_stamp : -2;
  }

  wvideo::FramePool pool_{5};
  std::unique_ptr<CVideoRenderBuffer> buffer_;
};

TEST_F(VideoRenderBufferTest, ReleasesEachFrameWhenThePlayClockReachesIt) {
  for (uint32_t ts : {1000, 1040, 1080}) Push(ts);
  uint32_t wait = 0;
  // The first take sets the clock to the oldest frame.
  EXPECT_EQ(Take(&wait), 1000);
  EXPECT_EQ(wait, 40u);
  EXPECT_EQ(Take(&wait), -1);
  EXPECT_EQ(wait, 40u);
  g_now += 25;
  EXPECT_EQ(Take(&wait), -1);
  EXPECT_EQ(wait, 15u);
  g_now += 15;
  EXPECT_EQ(Take(&wait), 1040);
  g_now += 40;
  EXPECT_EQ(Take(&wait), 1080);
  EXPECT_EQ(wait, 10u) << "an empty queue is looked at again after 10 ms";
  EXPECT_EQ(Take(&wait), -1);
  EXPECT_EQ(wait, 10u);
}

TEST_F(VideoRenderBufferTest, WaitsAreClampedToTwoSeconds) {
  Push(1000);
  Push(4500);
  uint32_t wait = 0;
  EXPECT_EQ(Take(&wait), 1000);
  EXPECT_EQ(wait, 2000u);
}

TEST_F(VideoRenderBufferTest, LocalClockRunsFasterWhileVideoPilesUp) {
  struct Case {
    uint32_t backlog;
    double rate;
  };
  for (const Case& c : {Case{1999, 1.0}, Case{2000, 1.0}, Case{3000, 1.5}, Case{4000, 2.0}}) {
    buffer_->DropFrames();
    Push(10000);
    Push(10000 + c.backlog);
    ASSERT_TRUE(buffer_->SyncClock());
    EXPECT_DOUBLE_EQ(buffer_->LocalClockRate(), c.rate) << c.backlog;
    const uint32_t before = buffer_->LocalClockTime();
    g_now += 1000;
    EXPECT_EQ(buffer_->LocalClockTime() - before, static_cast<uint32_t>(1000 * c.rate)) << c.backlog;
  }
}

TEST_F(VideoRenderBufferTest, AKeyFrameCutsAQueueOfFourSeconds) {
  Push(1000, true);
  Push(2000);
  Push(4999);
  Push(5000, true);  // 3999 ms queued: no cut
  EXPECT_EQ(buffer_->QueuedFrames(), 4u);
  EXPECT_FALSE(Logged("overflow"));
  Push(5040);  // 4040 ms queued, but not a key frame
  EXPECT_EQ(buffer_->QueuedFrames(), 5u);
  Push(5080, true);
  EXPECT_EQ(buffer_->QueuedFrames(), 1u);
  EXPECT_TRUE(Logged("ERR:Render buffer overflow, smtID:7."));
  // Playback goes on from the key frame.
  EXPECT_EQ(Take(), 5080);
}

TEST_F(VideoRenderBufferTest, AFrameFiveSecondsFromTheClockRestartsIt) {
  Push(1000);
  EXPECT_EQ(Take(), 1000);
  g_now += 100;
  // 4999 ms ahead of the clock (at 1100): waits.
  Push(6099);
  uint32_t wait = 0;
  EXPECT_EQ(Take(&wait), -1);
  EXPECT_FALSE(Logged("reset time"));
  buffer_->DropFrames();
  // 5000 ms ahead: the clock starts again from the queue.
  Push(6100);
  EXPECT_EQ(Take(), 6100);
  EXPECT_TRUE(Logged("reset time"));
  // Behind by 5000 ms or more: the same.
  g_now += 10;
  Push(1000);
  EXPECT_EQ(Take(), 1000);
  EXPECT_EQ(codecrendertest::CountLogged("reset time"), 2);
}

TEST_F(VideoRenderBufferTest, TheSharedClockLeadsWhileItIsKeptSet) {
  wmultiavmp::CAVPlaySyncTime shared(&codecrendertest::TestNow);
  buffer_->SetSyncTime(&shared);
  g_now += 1;
  shared.SetTime(50000);
  for (uint32_t ts : {49980, 50040, 50100}) Push(ts);
  EXPECT_EQ(Take(), 49980);
  EXPECT_EQ(Take(), -1);
  g_now += 40;
  EXPECT_EQ(Take(), 50040);
  // A shared clock not set for 4 s no longer counts: at 64000 it would
  // restart the clock; the local one (at 54040) goes on instead.
  shared.SetTime(60000);
  g_now += 4000;
  buffer_->DropFrames();
  Push(54060);
  uint32_t wait = 0;
  EXPECT_EQ(Take(&wait), -1);
  EXPECT_EQ(wait, 20u);
  EXPECT_FALSE(Logged("reset time"));
  buffer_->SetSyncTime(nullptr);
}

TEST_F(VideoRenderBufferTest, ASharedClockNobodyDrivesDoesNotHoldVideoBack) {
  // Made (time 0 now) and handed over, but never set: it reads the time
  // since its creation, which is no play time.
  g_now += 100;
  wmultiavmp::CAVPlaySyncTime shared(&codecrendertest::TestNow);
  buffer_->SetSyncTime(&shared);
  g_now += 500;
  for (uint32_t ts : {20000, 20040}) Push(ts);
  EXPECT_EQ(Take(), 20000) << "the local clock starts from the queue";
  g_now += 40;
  EXPECT_EQ(Take(), 20040);
  // Once its owner sets it, it leads: at the next synchronisation it reads
  // 19081, so the frame at 20080 waits 999 ms (the local clock, at 22081,
  // would have let it through).
  shared.SetTime(17080);
  g_now += 2001;
  Push(20080);
  uint32_t wait = 0;
  EXPECT_EQ(Take(&wait), -1);
  EXPECT_EQ(wait, 999u);
  buffer_->SetSyncTime(nullptr);
}

TEST_F(VideoRenderBufferTest, BacklogIsMeasuredAcrossTheTimeStampWrap) {
  // 1500 ms queued across the sender's wrap: no faster play, no cut.
  Push(wvideo::kVideoFrameTimeMask - 999);
  Push(500);
  ASSERT_TRUE(buffer_->SyncClock());
  EXPECT_DOUBLE_EQ(buffer_->LocalClockRate(), 1.0);
  Push(540, true);
  EXPECT_EQ(buffer_->QueuedFrames(), 3u);
}

TEST_F(VideoRenderBufferTest, AGrowingDelayHoldsTheLocalClockBack) {
  // Frames arrive 40 ms apart, then 120 ms late from the fourth on.
  Push(1000);
  EXPECT_EQ(Take(), 1000);
  for (uint32_t i = 1; i < 3; ++i) {
    g_now += 40;
    Push(1000 + 40 * i);
  }
  const uint32_t before = buffer_->LocalClockTime();
  g_now += 40 + 120;
  Push(1120);
  EXPECT_EQ(buffer_->JitterDelay(), 120);
  EXPECT_EQ(buffer_->LocalClockTime(), before + 160 - 120);
}

TEST_F(VideoRenderBufferTest, BothClocksWrapWithoutLosingAFrame) {
  // The local tick passes 2^32 and the sender's 27-bit clock its wrap.
  g_now = 0xFFFFF000u;
  const uint32_t first = wvideo::kVideoFrameTimeMask - 2000;
  std::vector<int64_t> taken;
  uint32_t ts = first;
  for (int i = 0; i < 150; ++i) {
    Push(ts, i % 50 == 0);
    for (int64_t t; (t = Take()) >= 0;) taken.push_back(t);
    ts = (ts + 40) & wvideo::kVideoFrameTimeMask;
    g_now += 40;
    EXPECT_DOUBLE_EQ(buffer_->LocalClockRate(), 1.0) << i;
  }
  g_now += 100;
  for (int64_t t; (t = Take()) >= 0;) taken.push_back(t);
  ASSERT_EQ(taken.size(), 150u);
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(taken[i], (first + 40 * i) & wvideo::kVideoFrameTimeMask) << i;
  EXPECT_FALSE(Logged("overflow"));
  EXPECT_FALSE(Logged("reset time")) << "the clock follows the stamps round the circle";
  EXPECT_EQ(buffer_->JitterDelay(), 0);
}

TEST_F(VideoRenderBufferTest, TheSharedClockKeepsPicturesInStepAcrossTheWrap) {
  // The sender stamps audio and video on one tick; the audio played here
  // runs 80 ms behind it and sets the shared clock every 20 ms. Across the
  // wrap of the sender's 27-bit stamps each picture is drawn when the
  // clock reaches it: 80 ms, four rounds, after it came, never earlier,
  // while the clock counts on past 2^27 until the audio's stamps wrap too.
  constexpr uint32_t kRoundMs = 20, kAudioLagMs = 80;
  wmultiavmp::CAVPlaySyncTime shared(&codecrendertest::TestNow);
  buffer_->SetSyncTime(&shared);
  uint32_t sender = wvideo::kVideoFrameTimeMask - 2010;
  std::vector<int> pushed_round, taken_round;
  for (int round = 0; round < 200; ++round) {
    g_now += kRoundMs;
    sender += kRoundMs;
    shared.SetTime((sender - kAudioLagMs) & wvideo::kVideoFrameTimeMask);
    if (round % 2 == 0) {
      Push(sender & wvideo::kVideoFrameTimeMask, round % 50 == 0);
      pushed_round.push_back(round);
    }
    while (Take() >= 0) taken_round.push_back(round);
  }
  ASSERT_EQ(taken_round.size(), pushed_round.size() - 2) << "all but the last two, still 80 ms off";
  for (size_t i = 0; i < taken_round.size(); ++i)
    EXPECT_EQ(taken_round[i], pushed_round[i] + static_cast<int>(kAudioLagMs / kRoundMs)) << "picture " << i;
  EXPECT_FALSE(Logged("reset time"));
  EXPECT_FALSE(Logged("overflow"));
  buffer_->SetSyncTime(nullptr);
}

TEST_F(VideoRenderBufferTest, AnEmptyPoolDropsTheFrameWithALogLine) {
  wvideo::FramePool empty(0);
  CVideoRenderBuffer buffer(&empty, kStream, &codecrendertest::TestNow);
  VideoFrameHeaderV1 h;
  h.time_stamp = 1000;
  auto frame = codecrendertest::MakeFrame(h);
  buffer.PushFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  EXPECT_EQ(buffer.QueuedFrames(), 0u);
  EXPECT_TRUE(Logged("ERR:Render buffer alloc fail, smtID:7."));
}

TEST_F(VideoRenderBufferTest, FramesWithoutPayloadAreNotQueued) {
  VideoFrameHeaderV1 h;
  h.time_stamp = 1000;
  auto frame = codecrendertest::MakeFrame(h, 0);
  buffer_->PushFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  buffer_->PushFrame(nullptr, 100);
  EXPECT_EQ(buffer_->QueuedFrames(), 0u);
}

TEST_F(VideoRenderBufferTest, StallsAreReportedWhenTheyEnd) {
  Push(1000);
  EXPECT_EQ(Take(), 1000);
  g_now += 400;  // nothing for 400 ms
  Push(1400);
  EXPECT_EQ(Take(), 1400);
  g_now += 40;
  Push(1440);
  EXPECT_EQ(Take(), 1440);
  // Closed, but the last report is younger than 5 s: kept for later.
  EXPECT_FALSE(Logged("videostuck"));
  g_now += 400;
  Push(1840);
  EXPECT_EQ(Take(), 1840);
  buffer_->ClearFrames();  // forced
  EXPECT_TRUE(Logged("{\"title\":\"videostuck\",\"stmid\":7,\"stuckcount\":2,\"stucktime\":840,\"duration\":840}"))
      << (codecrendertest::LogLines().empty() ? "" : codecrendertest::LogLines().back());
}

TEST_F(VideoRenderBufferTest, LostSynchronisationIsReportedEveryFiveSeconds) {
  // The shared clock runs on while frames come late (a local clock would
  // be held back by the jitter estimate instead).
  wmultiavmp::CAVPlaySyncTime shared(&codecrendertest::TestNow);
  buffer_->SetSyncTime(&shared);
  g_now += 5000;  // the report window started with the buffer
  shared.SetTime(1000);
  Push(1000);
  EXPECT_EQ(Take(), 1000);
  g_now += 1000;
  Push(1500);  // 500 ms late
  EXPECT_EQ(Take(), 1500);
  EXPECT_FALSE(Logged("usyccount"));
  g_now += 200;
  Push(2100);  // 100 ms late: the episode ended after 200 ms
  EXPECT_EQ(Take(), 2100);
  EXPECT_TRUE(Logged("{\"stmid\":7,\"usyccount\":1,\"usyctime\":200}"));
  buffer_->SetSyncTime(nullptr);
}

}  // namespace
