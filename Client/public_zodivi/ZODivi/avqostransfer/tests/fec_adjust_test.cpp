// The FEC adjustment's rules, its reaction to samples and states on a test
// clock, and the QoS parameter file it learns into.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/fec_adjust.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"

using namespace avqos_transfer;

namespace {

struct Told : IFECAdjustNotify {
  struct Param {
    int k, r, len;
  };
  std::vector<Param> calls;
  void OnFECParam(int k, int r, int len) override { calls.push_back({k, r, len}); }
};

TEST(FecAdjustRulesTest, ComputeKTable) {
  struct Case {
    int lost, interval;
    double s;
    int current;
    bool nack;
    uint32_t rtt;
    int want;
  } cases[] = {
      {80, 20, 0.5, 0, false, 0, 12},    // m 120, K 12
      {80, 20, 0.5, 0, true, 40, 4},     // a short round trip keeps groups small
      {80, 40, 0.25, 0, false, 0, 8},    // K 6
      {0, 40, 0.25, 0, false, 0, 4},     // m held at 20: K 2, small ratio
      {0, 40, 0.5, 0, false, 0, 8},      // K 2 but a large ratio
      {2000, 10, 0.5, 0, false, 0, 16},  // m held at 640
      {80, 20, 0.5, 14, false, 0, 16},   // K within a quarter of the current 14 keeps 14
      {80, 20, 0.5, 8, false, 0, 12},    // 8 is too far from 12
      {0, 40, 0.25, 0, true, 100, 8},    // 51-130 ms: at least 8
      {2000, 10, 0.5, 0, true, 100, 12}, // ... and at most 12
      {2000, 10, 0.5, 0, true, 200, 12},
      {2000, 10, 0.5, 0, true, 300, 16},  // long round trips leave k
      {80, 0, 0.5, 0, false, 0, 8},       // no interval known: 40 ms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "D " << c.lost << " I " << c.interval << " s " << c.s << " c " << c.current
                                    << " nack " << c.nack << " rtt " << c.rtt);
    EXPECT_EQ(CFECAdjust::ComputeK(c.lost, c.interval, c.s, c.current, c.nack, c.rtt), c.want);
  }
}

TEST(FecAdjustRulesTest, ComputeRScaleTable) {
  struct Case {
    int type;
    double s;
    int counter;
    uint32_t p, q;
    double want;
    int counter_after;
  } cases[] = {
      {2, 0.25, 0, 20, 0, 0.3125, 1},  // halfway toward 0.375
      {2, 0.5, 0, 0, 0, 0.5, 1},       // no loss: wait
      {2, 0.5, 5, 0, 0, 0.25, 0},      // sixth quiet state: halfway down
      {1, 0.5, 10, 0, 0, 0.5, 11},
      {1, 0.5, 11, 0, 0, 0.375, 0},    // twelfth quiet state: a quarter down
      {2, 0.5, 3, 10, 4, 0.625, 0},    // residual loss over a large ratio: 1.25 x
      {2, 0.2, 3, 30, 4, 0.3 / 0.7 * 1.5, 0},  // residual loss: jump to the target
      {2, 0.5, 0, 80, 5, 0.75, 0},     // video at most 0.75
      {2, 0.1, 0, 0, 0, 0.125, 1},     // video at least 0.125
      {1, 0.25, 11, 0, 0, 0.25, 0},    // audio at least 0.25
      {1, 0.5, 0, 100, 0, 1.0, 1},     // total loss: target 10, audio at most 1
      {1, 0.5, 0, 20, 0, 0.5, 1},      // audio target 0.5 (doubled) equals s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " s " << c.s << " p " << c.p << " q " << c.q);
    int counter = c.counter;
    EXPECT_DOUBLE_EQ(CFECAdjust::ComputeRScale(c.type, c.s, &counter, c.p, c.q), c.want);
    EXPECT_EQ(counter, c.counter_after);
  }
}

TEST(FecAdjustRulesTest, RepairCount) {
  EXPECT_EQ(CFECAdjust::RepairCount(8, 0.25), 2);
  EXPECT_EQ(CFECAdjust::RepairCount(12, 0.5), 6);
  EXPECT_EQ(CFECAdjust::RepairCount(4, 0.0), 1);    // never below 1
  EXPECT_EQ(CFECAdjust::RepairCount(16, 0.1), 3);   // a group of 16 gets 3
  EXPECT_EQ(CFECAdjust::RepairCount(16, 1.0), 16);
  EXPECT_EQ(CFECAdjust::RepairCount(16, 5.0), 16);  // never above 16
}

class FecAdjustTest : public testing::Test {
 protected:
  void SetUp() override { CParamConfig::LoadParam(); }
  void TearDown() override { CParamConfig::LoadParam(); }
  void UseFile(const std::string& body) {
    dir_.Write(CParamConfig::kFileName, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><root>" + body + "</root>");
    ASSERT_TRUE(CParamConfig::LoadParam());
  }
  static AVQosState State(uint32_t bitrate, uint32_t plr, uint32_t pld, uint32_t fplr, uint32_t rtt) {
    AVQosState st{};
    st.bitrate = bitrate;
    st.plr = plr;
    st.pld = pld;
    st.fplr = fplr;
    st.rtt = rtt;
    return st;
  }

  avqostest::TempDataDir dir_;
  avqostest::ManualClock clock_;
  Told told_;
};

TEST_F(FecAdjustTest, FirstAudioSampleChoosesGroupFromLostDurationAndInterval) {
  UseFile("<ARScale>0.5</ARScale>");
  CFECAdjust adjust;
  adjust.SetClock(&clock_);
  adjust.Init(&told_, kQosMediaAudio);
  adjust.OnSample(100, 20);
  ASSERT_EQ(told_.calls.size(), 1u);
  EXPECT_EQ(told_.calls[0].k, 12);
  EXPECT_EQ(told_.calls[0].r, 6);
  EXPECT_EQ(told_.calls[0].len, 100);
  // Same length: nothing new. Another length: the payload length follows.
  adjust.OnSample(100, 20);
  EXPECT_EQ(told_.calls.size(), 1u);
  adjust.OnSample(160, 20);
  ASSERT_EQ(told_.calls.size(), 2u);
  EXPECT_EQ(told_.calls[1].len, 160);

  Told nack_told;
  CFECAdjust with_nack;
  with_nack.SetClock(&clock_);
  with_nack.Init(&nack_told, kQosMediaAudio);
  with_nack.SetNack(true);
  with_nack.OnSample(100, 20);
  ASSERT_EQ(nack_told.calls.size(), 1u);
  EXPECT_EQ(nack_told.calls[0].k, 4);
  EXPECT_EQ(nack_told.calls[0].r, 2);
}

TEST_F(FecAdjustTest, FirstVideoSampleUsesFullPayloads) {
  CFECAdjust adjust;
  adjust.SetClock(&clock_);
  adjust.Init(&told_, kQosMediaVideo);
  adjust.OnSample(5000, 0);
  adjust.OnSample(3000, 0);
  ASSERT_EQ(told_.calls.size(), 1u);
  EXPECT_EQ(told_.calls[0].k, 8);
  EXPECT_EQ(told_.calls[0].r, 2);
  EXPECT_EQ(told_.calls[0].len, 1000);
}

TEST_F(FecAdjustTest, ForcedGroupAndRepairCounts) {
  CFECAdjust adjust;
  adjust.SetClock(&clock_);
  adjust.Init(&told_, kQosMediaVideo);
  adjust.SetFEC(0, 20, 30);  // before any sample: stored, nothing told
  EXPECT_TRUE(told_.calls.empty());
  adjust.OnSample(5000, 0);
  ASSERT_EQ(told_.calls.size(), 1u);
  EXPECT_EQ(told_.calls[0].k, 16);
  EXPECT_EQ(told_.calls[0].r, 16);
  adjust.SetFEC(0, 20, 30);  // unchanged: nothing told
  EXPECT_EQ(told_.calls.size(), 1u);
  adjust.SetFEC(1, 12, 3);  // k forced, r follows the ratio 0.25
  ASSERT_EQ(told_.calls.size(), 2u);
  EXPECT_EQ(told_.calls[1].k, 12);
  EXPECT_EQ(told_.calls[1].r, 3);
  adjust.SetFEC(0, 8, -2);  // manual, negative r: none
  ASSERT_EQ(told_.calls.size(), 3u);
  EXPECT_EQ(told_.calls[2].k, 8);
  EXPECT_EQ(told_.calls[2].r, 0);
  adjust.SetFEC(1, 0, 5);  // back to automatic
  ASSERT_EQ(told_.calls.size(), 4u);
  EXPECT_EQ(told_.calls[3].k, 8);
  EXPECT_EQ(told_.calls[3].r, 2);
  // The adjustment's own figures stayed as computed.
  EXPECT_EQ(adjust.K(), 8);
  EXPECT_EQ(adjust.R(), 2);
}

TEST_F(FecAdjustTest, RepairRatioFollowsLossAndDecays) {
  CFECAdjust adjust;
  adjust.SetClock(&clock_);
  adjust.Init(&told_, kQosMediaVideo);
  adjust.OnSample(5000, 0);
  told_.calls.clear();
  // Sequence 1 is not yet 2 past the start: no change.
  adjust.OnState(State(800, 20, 1, 0, 30), 1);
  EXPECT_DOUBLE_EQ(adjust.RScale(), 0.25);
  uint16_t seq = 2;
  adjust.OnState(State(800, 20, 1, 0, 30), seq++);
  EXPECT_DOUBLE_EQ(adjust.RScale(), 0.3125);
  ASSERT_EQ(told_.calls.size(), 1u);
  EXPECT_EQ(told_.calls[0].r, 3);  // ceil(8 x 0.3125)
  // A change must wait 2 sequence numbers; then heavy residual loss drives
  // the ratio to the top.
  for (int i = 0; i < 8; ++i) adjust.OnState(State(800, 40, 2, 10, 30), seq++);
  EXPECT_DOUBLE_EQ(adjust.RScale(), 0.75);
  EXPECT_EQ(adjust.R(), 6);
  // Loss ends: the ratio halves toward 0 every sixth quiet state, down to
  // its floor.
  for (int i = 0; i < 60; ++i) adjust.OnState(State(800, 0, 0, 0, 30), seq++);
  EXPECT_DOUBLE_EQ(adjust.RScale(), 0.125);
  EXPECT_EQ(adjust.R(), 1);
}

TEST_F(FecAdjustTest, LongTermStepGrowsGroupsAfterThirtySecondsOfBursts) {
  CFECAdjust adjust;
  adjust.SetClock(&clock_);
  adjust.Init(&told_, kQosMediaVideo);
  adjust.SetSendRate(10000, 25);  // 80 kbit/s at 25 frames/s
  adjust.OnSample(4000, 0);
  told_.calls.clear();
  uint16_t seq = 100;
  for (int t = 1; t < 30; ++t) {
    clock_.Advance(1000);
    adjust.OnState(State(800, 3, 3, 0, 30), seq++);
  }
  EXPECT_EQ(adjust.K(), 8) << "no step before 30 s";
  told_.calls.clear();
  clock_.Advance(1000);
  adjust.OnState(State(800, 3, 3, 0, 30), seq++);
  // Bursts of 3 lost units at 40 ms: D = 120 ms; payloads of 232 bytes at
  // 10000 bytes/s come every 23 ms, so a group must span 16 payloads.
  EXPECT_EQ(adjust.LostDuration(), 120);
  EXPECT_EQ(adjust.FrameLen(), 232);
  EXPECT_EQ(adjust.Interval(), 23);
  EXPECT_EQ(adjust.K(), 16);
  ASSERT_EQ(told_.calls.size(), 1u) << "told once per state";
  EXPECT_EQ(told_.calls[0].k, 16);
  EXPECT_EQ(told_.calls[0].len, 232);
  EXPECT_EQ(told_.calls[0].r, CFECAdjust::RepairCount(16, adjust.RScale()));

  // Quiet afterwards: a smaller k must wait two minutes after the change.
  told_.calls.clear();
  for (int t = 0; t < 60; ++t) {
    clock_.Advance(1000);
    adjust.OnState(State(800, 0, 0, 0, 30), seq++);
  }
  EXPECT_EQ(adjust.K(), 16);
  for (int t = 0; t < 61; ++t) {
    clock_.Advance(1000);
    adjust.OnState(State(800, 0, 0, 0, 30), seq++);
  }
  EXPECT_EQ(adjust.K(), 4);
}

TEST_F(FecAdjustTest, LearnedValuesAreSavedAndReadBack) {
  {
    CFECAdjust adjust;
    adjust.SetClock(&clock_);
    adjust.Init(&told_, kQosMediaAudio);
    adjust.OnSample(100, 20);
    uint16_t seq = 10;
    for (int t = 0; t < 31; ++t) {
      clock_.Advance(1000);
      adjust.OnState(State(64, 10, 5, 1, 30), seq++);
    }
    EXPECT_EQ(adjust.LostDuration(), 100);  // 5 units of 20 ms
    EXPECT_DOUBLE_EQ(adjust.RScale(), 1.0);
    adjust.Release();
  }
  const std::string file = dir_.Read(CParamConfig::kFileName);
  EXPECT_NE(file.find("<ALostDuration>100</ALostDuration>"), std::string::npos) << file;
  EXPECT_NE(file.find("<ARScale>1.000</ARScale>"), std::string::npos) << file;
  EXPECT_NE(file.find("<VRScale>0.250</VRScale>"), std::string::npos) << file;
  EXPECT_LT(file.find("ALostDuration"), file.find("VLostDuration"));
  EXPECT_LT(file.find("VLostDuration"), file.find("ARScale"));
  EXPECT_LT(file.find("ARScale"), file.find("VRScale"));

  ASSERT_TRUE(CParamConfig::LoadParam());
  CFECAdjust next;
  next.SetClock(&clock_);
  next.Init(&told_, kQosMediaAudio);
  EXPECT_DOUBLE_EQ(next.RScale(), 1.0);
  EXPECT_EQ(next.LostDuration(), 100);
}

TEST_F(FecAdjustTest, RatioAboveRangeIsUsedClampedAndSavedAsDefault) {
  UseFile("<ARScale>1.5</ARScale><VRScale>0.5</VRScale>");
  QosClientSParam p;
  CParamConfig::ReadQosClientSParam(&p);
  EXPECT_DOUBLE_EQ(p.ARScale, 1.5);  // no range check on loading
  CFECAdjust audio;
  audio.SetClock(&clock_);
  audio.Init(&told_, kQosMediaAudio);
  EXPECT_DOUBLE_EQ(audio.RScale(), 1.0);
  ASSERT_TRUE(CParamConfig::SaveParam());
  const std::string file = dir_.Read(CParamConfig::kFileName);
  EXPECT_NE(file.find("<ARScale>0.750</ARScale>"), std::string::npos) << file;
  EXPECT_NE(file.find("<VRScale>0.500</VRScale>"), std::string::npos) << file;
  // The write went through a temporary file that is gone now.
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{CParamConfig::kFileName});
}

TEST_F(FecAdjustTest, BadParameterFilesLeaveDefaultsWithALine) {
  struct Case {
    const char* name;
    std::string text;
    const char* line;
  } cases[] = {
      {"truncated", "<?xml version=\"1.0\"?><root><ARScale>0.5</ARSc", "WAR:CParamConfig::LoadParam"},
      {"not XML", "ARScale=0.5", "WAR:CParamConfig::LoadParam"},
      {"deeply nested", std::string(5000, '<') + "a>", "WAR:CParamConfig::LoadParam"},
      {"nested elements", "<root>" + std::string(200, 'x') + "<a><b><c><d><e>1</e></d></c></b></a></root>",
       "WAR:CParamConfig::LoadParam"},
      {"oversized", "<root>" + std::string(20000, ' ') + "</root>", "is larger than"},
      {"other root", "<cfg><ARScale>0.5</ARScale></cfg>", "has no root"},
      {"binary", std::string("<root>\0\xff</root>", 15), "WAR:CParamConfig::LoadParam"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    avqostest::LogCapture log;
    dir_.Write(CParamConfig::kFileName, c.text);
    EXPECT_FALSE(CParamConfig::LoadParam());
    QosClientSParam p;
    CParamConfig::ReadQosClientSParam(&p);
    EXPECT_EQ(p.ALostDuration, 80);
    EXPECT_DOUBLE_EQ(p.ARScale, 0.75);
    EXPECT_EQ(p.VLostDuration, 80);
    EXPECT_DOUBLE_EQ(p.VRScale, 0.25);
    EXPECT_TRUE(log.Contains(c.line));
  }
}

TEST_F(FecAdjustTest, OddValuesInAWellFormedFile) {
  avqostest::LogCapture log;
  UseFile("<ALostDuration>abc</ALostDuration><VLostDuration>99999999999</VLostDuration>"
          "<ARScale>nan</ARScale><VRScale>" + std::string(62, '0') + "0.5</VRScale>");
  QosClientSParam p;
  CParamConfig::ReadQosClientSParam(&p);
  EXPECT_EQ(p.ALostDuration, 0);            // not a number reads as 0
  EXPECT_EQ(p.VLostDuration, 2147483647);   // held at the int range
  EXPECT_DOUBLE_EQ(p.ARScale, 0.75);        // NaN keeps the default
  EXPECT_TRUE(log.Contains("ARScale[nan] is not a number"));
  EXPECT_DOUBLE_EQ(p.VRScale, 0.0);         // only 63 characters read
  // Saving repairs what is out of range.
  ASSERT_TRUE(CParamConfig::SaveParam());
  ASSERT_TRUE(CParamConfig::LoadParam());
  CParamConfig::ReadQosClientSParam(&p);
  EXPECT_EQ(p.ALostDuration, 80);
  EXPECT_EQ(p.VLostDuration, 80);
  EXPECT_DOUBLE_EQ(p.VRScale, 0.0);
}

TEST_F(FecAdjustTest, MissingFileAndFolderInItsPlace) {
  avqostest::LogCapture log;
  EXPECT_FALSE(CParamConfig::LoadParam());
  EXPECT_TRUE(log.Contains("not found, defaults used"));
  QosClientSParam p;
  CParamConfig::ReadQosClientSParam(&p);
  EXPECT_EQ(p.ALostDuration, 80);
  ASSERT_TRUE(mkdir(dir_.File(CParamConfig::kFileName).c_str(), 0700) == 0);
  EXPECT_FALSE(CParamConfig::LoadParam());
  EXPECT_TRUE(log.Contains("is not a regular file"));
  // Saving cannot replace a folder: refused with a line, the folder stays.
  EXPECT_FALSE(CParamConfig::SaveParam());
  EXPECT_TRUE(log.Contains("ERR:CParamConfig::SaveParam"));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{CParamConfig::kFileName});
}

}  // namespace
