// The video and audio bit-rate adjusters: the video state machine over
// sequences of QoS states (decrease, quiet raise, probing, limits, the
// estimate cap, the weak-network call, the size-change reset) and the
// audio ladder, on a test clock.
#include "Client/public_zodivi/ZODivi/wmultiavmp/param_adjust.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/auto_adjust_param.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"

namespace {

using namespace wmultiavmp;
using avqos_transfer::AVQosState;

std::atomic<uint32_t> g_param_adjust_now{1000};
uint32_t TestNow() { return g_param_adjust_now.load(); }

class RembRecorder : public AVParamOnREMBChange {
 public:
  void OnRecvEstimatedBitrate(uint32_t kbps) override {
    last.store(kbps);
    calls.fetch_add(1);
  }
  std::atomic<uint32_t> last{0};
  std::atomic<int> calls{0};
};

AVQosState Quiet(uint32_t rtt = 0) {
  AVQosState s{};
  s.rtt = rtt;
  s.bandwidth = 65280;
  return s;
}

class VideoAdjustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CAVAutoAdjustParam::ResetToDefaults();
    CAVAutoAdjustParam::m_VideoBadCond.bovr = 10;
    CAVAutoAdjustParam::m_VideoGoodCond.fecplr = 2;
    g_param_adjust_now.store(1000);
    adjust.Init(&source);
    adjust.SetRembCallback(&remb);
    adjust.EnableAdaptiveBandwidth(true, false);
    source.bitrate.store(1000000);
  }
  void TearDown() override { CAVAutoAdjustParam::ResetToDefaults(); }
  // The first two states after start only fill the history.
  void WarmUp() {
    adjust.OnQosState(Quiet());
    adjust.OnQosState(Quiet());
    ASSERT_EQ(source.bitrate.load(), 1000000u);
  }

  mttest::TestVideoSource source;
  RembRecorder remb;
  CVideoParamAdjust adjust{9, &TestNow};
};

TEST_F(VideoAdjustTest, OverloadDecreasesByClampedLoss) {
  struct Case {
    uint32_t bovr, bfplr, start, want;
  } cases[] = {
      {30, 70, 1000000, 500000},  // at most 50 %
      {30, 5, 1000000, 850000},   // at least 15 %
      {30, 20, 1000000, 800000},
      {10, 90, 1000000, 1000000},  // not above the bad condition
      {30, 50, 100000, 80000},     // stops at the minimum
  };
  for (const Case& c : cases) {
    CVideoParamAdjust a(1, &TestNow);
    a.Init(&source);
    a.EnableAdaptiveBandwidth(true, false);
    source.bitrate.store(c.start);
    a.OnQosState(Quiet());
    a.OnQosState(Quiet());
    AVQosState s = Quiet();
    s.bovr = c.bovr;
    s.bfplr = c.bfplr;
    a.OnQosState(s);
    EXPECT_EQ(source.bitrate.load(), c.want) << c.bovr << "/" << c.bfplr;
    EXPECT_EQ(a.GetState(), c.want != c.start ? CVideoParamAdjust::kDecreased : CVideoParamAdjust::kHolding);
    a.Release();
  }
}

TEST_F(VideoAdjustTest, QuietPeriodRaisesThenProbesToTheLimit) {
  WarmUp();
  AVQosState bad = Quiet();
  bad.bovr = 30;
  bad.bfplr = 15;
  adjust.OnQosState(bad);  // 1000000 -> 850000, state 1
  ASSERT_EQ(source.bitrate.load(), 850000u);
  adjust.OnQosState(Quiet());  // improved (bovr fell below 10 from above): state 2
  ASSERT_EQ(adjust.GetState(), CVideoParamAdjust::kSettled);
  for (int i = 0; i < 19; ++i) adjust.OnQosState(Quiet());
  EXPECT_EQ(source.bitrate.load(), 850000u) << "19 quiet states are not enough";
  adjust.OnQosState(Quiet());
  EXPECT_EQ(source.bitrate.load(), 918000u) << "the twentieth raises by 8 %";
  EXPECT_EQ(adjust.GetState(), CVideoParamAdjust::kProbing);
  // Probing raises every second quiet state until the maximum.
  adjust.OnBandwidthAdaptationRange(80000, 1000000, 1);
  adjust.OnQosState(Quiet());
  EXPECT_EQ(source.bitrate.load(), 918000u);
  adjust.OnQosState(Quiet());
  EXPECT_EQ(source.bitrate.load(), 991440u);
  adjust.OnQosState(Quiet());
  adjust.OnQosState(Quiet());
  EXPECT_EQ(source.bitrate.load(), 1000000u) << "held at the maximum";
  EXPECT_EQ(adjust.GetState(), CVideoParamAdjust::kHolding);
  // A larger range probes again.
  adjust.OnBandwidthAdaptationRange(80000, 2000000, 1);
  EXPECT_EQ(adjust.GetState(), CVideoParamAdjust::kProbing);
}

TEST_F(VideoAdjustTest, EstimateCapsOnEthernetOnly) {
  for (uint32_t netcard : {1u, 2u}) {
    CVideoParamAdjust a(1, &TestNow);
    RembRecorder r;
    a.Init(&source);
    a.SetRembCallback(&r);
    a.EnableAdaptiveBandwidth(true, true);
    a.updateNetworkType(netcard);
    source.bitrate.store(1000000);
    AVQosState s = Quiet(20);
    s.netBandwidth = 500;
    s.bandwidth = 468;
    a.OnQosState(s);
    a.OnQosState(s);
    a.OnQosState(s);
    if (netcard == 1) {
      EXPECT_EQ(a.GetCap(), 500u * 930u);
      EXPECT_EQ(r.last.load(), 468u) << "the estimate reaches the sender's pacing";
      a.OnQosState(s);
      a.OnQosState(s);
      EXPECT_EQ(source.bitrate.load(), 465000u) << "the probe's raise is cut by the cap";
    } else {
      EXPECT_EQ(a.GetCap(), 65280u * 930u);
      EXPECT_EQ(r.calls.load(), 0);
      EXPECT_EQ(source.bitrate.load(), 1000000u);
    }
    a.Release();
  }
}

TEST_F(VideoAdjustTest, RisingRoundTripDecreasesWithEstimationOnly) {
  for (bool estimation : {true, false}) {
    CVideoParamAdjust a(1, &TestNow);
    a.Init(&source);
    a.EnableAdaptiveBandwidth(true, estimation);
    source.bitrate.store(1000000);
    a.OnQosState(Quiet(30));
    a.OnQosState(Quiet(35));
    a.OnQosState(Quiet(600));
    EXPECT_EQ(source.bitrate.load(), estimation ? 850000u : 1000000u);
    a.Release();
  }
}

TEST_F(VideoAdjustTest, WeakNetworkEveryMinuteAtTheMinimum) {
  adjust.EnableAdaptiveBandwidth(true, true);
  adjust.updateNetworkType(1);
  AVQosState s = Quiet(20);
  s.netBandwidth = 50;  // 46500 bit/s: below the minimum
  s.bandwidth = 40;
  adjust.OnQosState(s);
  adjust.OnQosState(s);
  adjust.OnQosState(s);
  EXPECT_EQ(adjust.GetCap(), 80000u);
  g_param_adjust_now.fetch_add(60000);
  adjust.OnQosState(s);
  EXPECT_EQ(source.weak.load(), 0) << "exactly 60 s is not more than 60 s";
  g_param_adjust_now.fetch_add(1);
  adjust.OnQosState(s);
  EXPECT_EQ(source.weak.load(), 1);
  g_param_adjust_now.fetch_add(30000);
  adjust.OnQosState(s);
  EXPECT_EQ(source.weak.load(), 1);
  g_param_adjust_now.fetch_add(30001);
  adjust.OnQosState(s);
  EXPECT_EQ(source.weak.load(), 2);
}

// The estimate (kbit/s) and the size's bit rate (bit/s) compare in one
// unit: only an estimate that cannot carry 1.75 x the new rate is reset.
TEST_F(VideoAdjustTest, SizeChangeResetsOnlyAShortEstimate) {
  adjust.EnableAdaptiveBandwidth(true, true);
  adjust.updateNetworkType(1);
  AVQosState s = Quiet(20);
  s.netBandwidth = 3000;
  s.bandwidth = 2000;  // kbit/s
  for (int i = 0; i < 3; ++i) adjust.OnQosState(s);
  const int before = remb.calls.load();
  const uint32_t rate = source.bitrate.load();
  adjust.OnNewBitRateForVideosize(1000000);  // 1.75 Mbit/s needed, 2 Mbit/s estimated
  EXPECT_EQ(remb.calls.load(), before) << "the estimate carries the new size";
  adjust.OnNewBitRateForVideosize(1200000);  // 2.1 Mbit/s needed
  EXPECT_EQ(remb.calls.load(), before + 1);
  EXPECT_EQ(remb.last.load(), 65280u);
  // The warm-up restarts: two states only fill the history.
  s.bovr = 30;
  s.bfplr = 20;
  adjust.OnQosState(s);
  adjust.OnQosState(s);
  EXPECT_EQ(source.bitrate.load(), rate);
  adjust.OnQosState(s);
  EXPECT_LT(source.bitrate.load(), rate);
}

TEST_F(VideoAdjustTest, IgnoredWithoutAdaptationOrWhenTheSourceIsManual) {
  adjust.EnableAdaptiveBandwidth(false, false);
  AVQosState bad = Quiet();
  bad.bovr = 30;
  for (int i = 0; i < 5; ++i) adjust.OnQosState(bad);
  EXPECT_EQ(source.bitrate.load(), 1000000u);
  EXPECT_EQ(source.range_callback.load(), nullptr);
  adjust.EnableAdaptiveBandwidth(true, false);
  adjust.OnQosState(Quiet());
  EXPECT_EQ(source.range_callback.load(), &adjust) << "registered with the source at the first state";
  adjust.OnBandwidthAdaptationRange(80000, 2000000, 0);
  EXPECT_EQ(remb.last.load(), 65280u) << "manual: the sender's pacing stops";
  for (int i = 0; i < 5; ++i) adjust.OnQosState(bad);
  EXPECT_EQ(source.bitrate.load(), 1000000u);
  adjust.Release();
  EXPECT_EQ(source.range_callback.load(), nullptr);
}

// The adjuster calls its source without holding its own lock. The real
// source calls back (a new range) under its own state lock, and its main
// thread reaches the adjuster under that lock too: an adjuster holding its
// lock across a call into the source would order the two locks both ways.
// Here every call into the source asks the adjuster from another thread,
// which must be answered while the call is still running.
class ProbingSource : public mttest::TestVideoSource {
 public:
  explicit ProbingSource(CVideoParamAdjust* adjust) : adjust_(adjust) {}
  ~ProbingSource() { JoinProbes(); }
  HRESULT SetVideoBitRate(uint32_t bps) override {
    TestVideoSource::SetVideoBitRate(bps);
    Probe();
    return S_OK;
  }
  HRESULT SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* cb) override {
    TestVideoSource::SetBandwidthAdaptationRangeChangeCallBack(cb);
    Probe();
    // As the capture does: the present range at once, on the caller's thread.
    if (cb != nullptr) cb->OnBandwidthAdaptationRange(80000, 2000000, 1);
    return S_OK;
  }
  void OnNetworkWeak() override {
    TestVideoSource::OnNetworkWeak();
    Probe();
  }
  void JoinProbes() {
    for (std::thread& t : probes_) t.join();
    probes_.clear();
  }
  std::atomic<int> probed{0};
  std::atomic<int> kept_waiting{0};

 private:
  void Probe() {
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    probes_.emplace_back([this, answered] {
      adjust_->GetState();
      answered->set_value();
    });
    probed.fetch_add(1);
    // Joined after the call: with the adjuster's lock held by this thread
    // the probe could only finish once the call returned.
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) kept_waiting.fetch_add(1);
  }
  CVideoParamAdjust* adjust_;
  std::vector<std::thread> probes_;
};

TEST(VideoAdjustLockTest, TheSourceIsCalledWithoutTheAdjustersLock) {
  CAVAutoAdjustParam::ResetToDefaults();
  CAVAutoAdjustParam::m_VideoBadCond.bovr = 10;
  g_param_adjust_now.store(1000);
  CVideoParamAdjust adjust(3, &TestNow);
  ProbingSource source(&adjust);
  source.bitrate.store(1000000);
  adjust.Init(&source);
  adjust.EnableAdaptiveBandwidth(true, true);
  adjust.updateNetworkType(1);
  AVQosState s = Quiet(20);
  s.netBandwidth = 50;  // below the minimum: the weak-network call comes after a minute
  s.bandwidth = 40;
  adjust.OnQosState(s);  // registers with the source, which answers with its range
  adjust.OnQosState(s);
  s.bovr = 30;
  s.bfplr = 20;
  adjust.OnQosState(s);  // lowers the rate
  g_param_adjust_now.fetch_add(60001);
  adjust.OnQosState(s);  // and tells of the weak network
  source.JoinProbes();
  EXPECT_EQ(source.range_callback.load(), &adjust);
  EXPECT_LT(source.bitrate.load(), 1000000u);
  EXPECT_EQ(source.weak.load(), 1);
  EXPECT_GE(source.probed.load(), 3);
  EXPECT_EQ(source.kept_waiting.load(), 0) << "the adjuster's lock was held across a call into its source";
  adjust.Release();
  source.JoinProbes();
  EXPECT_EQ(source.range_callback.load(), nullptr);
  EXPECT_EQ(source.kept_waiting.load(), 0);
  CAVAutoAdjustParam::ResetToDefaults();
}

class AudioAdjustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CAVAutoAdjustParam::ResetToDefaults();
    AVGoodCond& g = CAVAutoAdjustParam::m_AudioGoodCond;
    g.goodcount = 10;
    g.fecplr = 2;
    g.plr = 5;
    g.bovr = 10;
    g.bfecplr = 2;
    g.bplr = 5;
    adjust.Init(&source);
    adjust.EnableAdaptiveBandwidth(true, false);
  }
  void TearDown() override { CAVAutoAdjustParam::ResetToDefaults(); }
  void Good(int n) {
    for (int i = 0; i < n; ++i) adjust.OnQosState(AVQosState{});
  }
  mttest::TestAudioSource source;
  CAudioParamAdjust adjust{4};
};

TEST_F(AudioAdjustTest, LadderTable) {
  struct Case {
    uint32_t encoder, want;
  } cases[] = {{24000, 32000}, {12650, 16000}, {10000, 12000}, {6600, 8000}, {0, 6600}, {48000, 64000}, {64000, 64000}};
  for (const Case& c : cases) {
    CAudioParamAdjust a(1);
    a.Init(&source);
    a.EnableAdaptiveBandwidth(true, false);
    source.bitrate.store(c.encoder);
    const int writes = source.writes.load();
    for (int i = 0; i < 10; ++i) a.OnQosState(AVQosState{});
    EXPECT_EQ(source.bitrate.load(), c.want) << c.encoder;
    EXPECT_EQ(source.writes.load() - writes, c.encoder == c.want ? 0 : 1) << c.encoder;
  }
}

TEST_F(AudioAdjustTest, BadStatesRestartTheCount) {
  AVQosState flagged{};
  flagged.flags = 1;
  AVQosState lossy{};
  lossy.plr = 6;
  AVQosState residual{};
  residual.fplr = 3;
  AVQosState overloaded{};
  overloaded.bovr = 11;
  AVQosState server{};
  server.bplr = 6;
  for (const AVQosState& bad : {flagged, lossy, residual, overloaded, server}) {
    CAudioParamAdjust a(1);
    a.Init(&source);
    a.EnableAdaptiveBandwidth(true, false);
    source.bitrate.store(24000);
    for (int i = 0; i < 9; ++i) a.OnQosState(AVQosState{});
    a.OnQosState(bad);
    for (int i = 0; i < 9; ++i) a.OnQosState(AVQosState{});
    EXPECT_EQ(source.bitrate.load(), 24000u);
    a.OnQosState(AVQosState{});
    EXPECT_EQ(source.bitrate.load(), 32000u);
  }
}

TEST_F(AudioAdjustTest, AnEncoderThatKeepsItsRateIsNotAskedAgain) {
  source.bitrate.store(24000);
  Good(10);
  EXPECT_EQ(source.writes.load(), 1);
  source.bitrate.store(24000);  // refused the rung
  Good(10);
  EXPECT_EQ(source.writes.load(), 1);
  EXPECT_EQ(adjust.GetLadderRate(), 32000u);
}

// A spike of the round trip in the middle of a run: once the sending QoS
// client clears the flag again (the round trip fell), the audio rises.
TEST_F(AudioAdjustTest, RisesAgainAfterTheRoundTripFell) {
  source.bitrate.store(16000);
  Good(5);
  AVQosState spike{};
  spike.flags = 1;
  adjust.OnQosState(spike);
  Good(10);
  EXPECT_EQ(source.bitrate.load(), 18250u);
}

}  // namespace
