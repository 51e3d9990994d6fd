// The FEC decoder: in-order delivery, rebuilding, the 600 ms give-up, the
// window's slides and jumps, NACK timing on a test clock, bad frames, and
// a seeded lossy channel with and without NACK.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/fec_frame.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/fec_channel.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_decoder.h"

using namespace avqos_transfer;

namespace {

constexpr int kLen = 24;

struct Handed {
  int group, sub;
  bool operator==(const Handed& o) const { return group == o.group && sub == o.sub; }
};

struct Sink : IFecDecoderCallback {
  std::vector<Handed> out;
  std::vector<std::vector<uint8_t>> payloads;
  void Clear() {
    out.clear();
    payloads.clear();
  }
  void OnFrameCallback(const uint8_t* payload, int len, uint16_t group, uint8_t sub) override {
    out.push_back({group, sub});
    payloads.emplace_back(payload, payload + len);
  }
};

// The frames of group `group` of a (k, n) code, with payloads from the
// group number and sub-sequence.
class GroupMaker {
 public:
  GroupMaker(int k, int n) : k_(k), n_(n), code_(wfec_new(k, n)) {}
  ~GroupMaker() { wfec_free(code_); }
  std::vector<uint8_t> Source(int group, int sub) const {
    return avqostest::RandomBytes(static_cast<uint32_t>(group * 64 + sub + 1), kLen);
  }
  std::vector<uint8_t> Frame(int group, int sub) const {
    std::vector<uint8_t> frame(kLen + 2);
    WFECFrame_SetHead(frame.data(), static_cast<uint16_t>(group), static_cast<uint8_t>(sub), sub == n_ - 1);
    std::vector<std::vector<uint8_t>> src;
    std::vector<const uint8_t*> ptrs;
    for (int j = 0; j < k_; ++j) src.push_back(Source(group, j));
    for (auto& s : src) ptrs.push_back(s.data());
    wfec_encode(code_, ptrs.data(), frame.data() + 2, sub, kLen);
    return frame;
  }

 private:
  int k_, n_;
  wfec_parms* code_;
};

class DecoderTest : public ::testing::Test {
 protected:
  void Configure(int k, int r, int maxr) {
    maker_ = std::make_unique<GroupMaker>(k, k + maxr);
    dec_.SetClock(&clock_);
    dec_.SetCallback(&sink_);
    ASSERT_TRUE(dec_.SetFECParam(k, r, maxr, kLen));
  }
  void Write(int group, int sub) {
    auto f = maker_->Frame(group, sub);
    dec_.Write(f.data(), static_cast<int>(f.size()));
  }
  void WriteGroup(int group, int k) {
    for (int s = 0; s < k; ++s) Write(group, s);
  }
  std::vector<AVQosNackItem> Nacks() {
    const AVQosNackItem* items = nullptr;
    int count = 0;
    dec_.GetNACKMessages(&items, &count);
    return std::vector<AVQosNackItem>(items, items + count);
  }

  avqostest::LogCapture log_;
  avqostest::ManualClock clock_;
  Sink sink_;
  WFecDecoder dec_;
  std::unique_ptr<GroupMaker> maker_;
};

TEST_F(DecoderTest, RebuildsAtTheFourthFrameAndHandsOnInOrder) {
  Configure(4, 2, 2);
  WriteGroup(0, 4);
  sink_.Clear();
  Write(1, 0);
  Write(1, 1);
  EXPECT_EQ(sink_.out, (std::vector<Handed>{{1, 0}, {1, 1}}));
  Write(1, 3);
  EXPECT_EQ(sink_.out.size(), 2u) << "frame 3 waits for frame 2";
  Write(1, 4);
  EXPECT_EQ(sink_.out, (std::vector<Handed>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(sink_.payloads[2], maker_->Source(1, 2));
  EXPECT_EQ(sink_.payloads[3], maker_->Source(1, 3));
  Write(1, 5);  // the group's last repair frame comes after it was released
  EXPECT_FALSE(log_.Contains("WAR:")) << "late repair frames are normal";
  uint32_t lost = 9, before = 9, residual = 9;
  dec_.GetQosPktLossRate(&lost, &before, &residual);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(before, 13u);  // 1 rebuilt of 8: 12.5 % rounded up
  EXPECT_EQ(residual, 0u);
  dec_.GetQosPktLossRate(&lost, &before, &residual);
  EXPECT_EQ(before, 0u) << "the counters restart";
}

TEST_F(DecoderTest, GivesUpOnAGroupAfter600Ms) {
  Configure(4, 0, 0);
  WriteGroup(0, 4);
  Write(1, 0);
  Write(1, 1);
  Write(1, 3);
  clock_.Advance(599);
  Write(2, 0);
  EXPECT_EQ(sink_.out.back(), (Handed{1, 1})) << "599 ms: group 1 still waits";
  clock_.Advance(1000);
  EXPECT_EQ(sink_.out.back(), (Handed{1, 1})) << "without further frames it stays";
  Write(2, 1);  // 600 ms after group 1's last frame
  EXPECT_EQ(sink_.out, (std::vector<Handed>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 3}, {2, 0}, {2, 1}}));
  uint32_t lost = 0, before = 0, residual = 0;
  dec_.GetQosPktLossRate(&lost, &before, &residual);
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(residual, 13u);
}

TEST_F(DecoderTest, FirstFrameMidGroupAndWrapAround) {
  Configure(2, 1, 1);
  // Joining at group 1022, sub 1: handed on at once; its sub 0 never is.
  Write(1022, 1);
  Write(1022, 0);
  for (int g = 1023; g < 1023 + 4; ++g) WriteGroup(g % 1024, 2);
  EXPECT_EQ(sink_.out, (std::vector<Handed>{{1022, 1}, {1023, 0}, {1023, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
  // Group 1 again is stale now.
  Write(1, 0);
  EXPECT_TRUE(log_.Contains("stale group[1] last released[2]"));
  EXPECT_EQ(sink_.out.size(), 9u);
}

TEST_F(DecoderTest, WindowSlidesAndJumps) {
  Configure(2, 1, 1);
  WriteGroup(0, 2);
  Write(1, 0);  // group 1 stays open at the front
  sink_.Clear();
  // Group 100 is 99 slots ahead: the 36 oldest groups (1-36) are released
  // first.
  Write(100, 0);
  uint32_t lost = 0, before = 0, residual = 0;
  dec_.GetQosPktLossRate(&lost, &before, &residual);
  EXPECT_EQ(lost, 1u + 35 * 2) << "group 1's second frame and 35 empty groups";
  EXPECT_TRUE(sink_.out.empty()) << "group 100 waits behind the empty groups in front of it";
  EXPECT_TRUE(log_.Contains("group lost!"));
  // A jump of 500 groups: the window is given up and the groups in between
  // count as lost.
  Write(601, 0);
  dec_.GetQosPktLossRate(&lost, &before, &residual);
  EXPECT_EQ(lost, (64u + (601 - 1 - (36 + 64))) * 2 - 1) << "all of it but frame 100/0";
  Write(601, 1);
  EXPECT_EQ(sink_.out.back(), (Handed{601, 1}));
}

TEST_F(DecoderTest, BadFramesAreDropped) {
  Configure(4, 2, 2);
  WriteGroup(0, 4);
  sink_.Clear();
  auto frame = maker_->Frame(1, 0);
  dec_.Write(frame.data(), kLen + 1);
  dec_.Write(nullptr, kLen + 2);
  EXPECT_TRUE(log_.Contains("INF:WFecDecoder::Write stmid[0] args["));
  std::vector<uint8_t> bad = frame;
  WFECFrame_SetHead(bad.data(), 1, 6, false);  // sub-sequence n
  dec_.Write(bad.data(), kLen + 2);
  EXPECT_TRUE(log_.Contains("Invalid subseqnum[6>5]"));
  dec_.Write(frame.data(), kLen + 2);
  dec_.Write(frame.data(), kLen + 2);
  EXPECT_TRUE(log_.Contains("ERR:WFecDecoder::InsertGroup stmid[0] repeat subseqnum[0]."));
  Write(1, 4);
  Write(1, 5);
  Write(1, 3);  // k frames held: decoded, 1 and 2 rebuilt
  Write(1, 1);  // refused: the group is done
  EXPECT_EQ(sink_.out, (std::vector<Handed>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(sink_.payloads[1], maker_->Source(1, 1));
  WFecDecoder unset;
  unset.Write(frame.data(), kLen + 2);  // not configured: refused
  EXPECT_FALSE(dec_.SetFECParam(4, 3, 2, kLen));
  EXPECT_FALSE(dec_.SetFECParam(4, 1, 2, 1001));
  EXPECT_TRUE(dec_.SetFECParam(4, 1, 2, kLen)) << "only r changed: nothing happens";
  Write(2, 0);
  EXPECT_EQ(sink_.out.back(), (Handed{2, 0}));
}

TEST_F(DecoderTest, DecodeFailureGoesOnWithoutFec) {
  Configure(4, 2, 2);
  WriteGroup(0, 4);
  sink_.Clear();
  Write(1, 0);
  Write(1, 2);
  Write(1, 3);
  testing::internal::CaptureStderr();
  wfec_detail::FailAllocationForTest(1);
  Write(1, 4);
  wfec_detail::FailAllocationForTest(0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink_.out, (std::vector<Handed>{{1, 0}, {1, 2}, {1, 3}}));
  for (size_t i = 0; i < sink_.out.size(); ++i) EXPECT_EQ(sink_.payloads[i], maker_->Source(1, sink_.out[i].sub));
  uint32_t lost = 0, before = 0, residual = 0;
  dec_.GetQosPktLossRate(&lost, &before, &residual);
  EXPECT_EQ(lost, 1u);
}

TEST_F(DecoderTest, NackTimingOnATestClock) {
  Configure(2, 0, 1);
  dec_.SetNACKParam(1, 5);
  dec_.SetRTT(30);
  dec_.SetNACKDelay(2);
  WriteGroup(0, 2);
  Write(1, 0);  // group 1 loses sub 1 (and its repair)
  WriteGroup(2, 0);
  Write(2, 0);
  Write(2, 1);
  EXPECT_TRUE(Nacks().empty()) << "group 2 is only one group ahead";
  Write(3, 0);  // the first frame of group g + 2
  auto items = Nacks();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].group, 1);
  EXPECT_EQ(items[0].mask, 0b10);
  Write(3, 1);
  EXPECT_TRUE(Nacks().empty()) << "a group is asked for once per frame arrival";

  std::vector<uint32_t> sent_at;
  for (uint32_t t = 0; t <= 700; ++t) {
    clock_.Advance(1);
    dec_.CheckReNACK(30);
    if (!Nacks().empty()) sent_at.push_back(t + 1);
  }
  ASSERT_FALSE(sent_at.empty());
  EXPECT_EQ(sent_at[0], 45u) << "first repeat at 3/2 RTT";
  for (size_t i = 1; i < sent_at.size(); ++i) EXPECT_EQ(sent_at[i] - sent_at[i - 1], 36u);
  EXPECT_LE(sent_at.back(), 600u) << "not after 600 ms";
  // The give-up released group 1 and the groups behind it.
  EXPECT_EQ(sink_.out.back(), (Handed{3, 1}));
}

TEST_F(DecoderTest, RetransmissionsClearTheNackAndLateOnesAreDroppedSilently) {
  Configure(2, 0, 1);
  dec_.SetNACKParam(1, 5);
  dec_.SetRTT(30);
  dec_.SetNACKDelay(1);
  WriteGroup(0, 2);
  Write(1, 0);
  Write(2, 0);
  ASSERT_EQ(Nacks().size(), 1u);
  Write(1, 1);  // the answer
  EXPECT_EQ(sink_.out.back(), (Handed{2, 0}));
  clock_.Advance(100);
  dec_.CheckReNACK(30);
  EXPECT_TRUE(Nacks().empty()) << "nothing left to ask for";
  log_.Clear();
  Write(1, 1);  // a second answer for a group already released
  EXPECT_FALSE(log_.Contains("stale"));
}

TEST_F(DecoderTest, NoNackWhileTheRoundTripIsLong) {
  Configure(2, 0, 1);
  dec_.SetNACKParam(1, 5);
  dec_.SetRTT(300);
  dec_.SetNACKDelay(1);
  WriteGroup(0, 2);
  Write(1, 0);
  Write(2, 0);
  Write(3, 0);
  EXPECT_TRUE(Nacks().empty());
  dec_.SetRTT(249);
  Write(4, 0);
  EXPECT_FALSE(Nacks().empty());
}

struct ChannelCase {
  const char* name;
  int k, r;
  double loss, burst;
  bool nack;
  double max_residual;  // the test's bound; the benchmark reports the figures
};

TEST(FecChannelTest, SeededLossyChannel) {
  const ChannelCase cases[] = {
      {"clean", 8, 2, 0.0, 1.0, false, 0.0},
      {"5% random", 8, 2, 0.05, 1.0, false, 0.02},
      {"5% random k4 r2", 4, 2, 0.05, 1.0, false, 0.01},
      {"20% random", 8, 4, 0.20, 1.0, false, 0.15},
      {"20% random, NACK", 8, 4, 0.20, 1.0, true, 0.005},
      {"5% bursts of 4", 8, 2, 0.05, 4.0, false, 0.06},
      {"5% bursts of 4, NACK", 8, 2, 0.05, 4.0, true, 0.002},
      {"20% bursts of 3, NACK", 12, 6, 0.20, 3.0, true, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    avqostest::ChannelParams p;
    p.k = c.k;
    p.r = c.r;
    p.loss = c.loss;
    p.mean_burst = c.burst;
    p.nack = c.nack;
    p.payloads = 2000;
    p.seed = 17;
    const auto result = avqostest::RunChannel(p);
    EXPECT_EQ(result.wrong, 0u);
    EXPECT_EQ(result.out_of_order, 0u);
    EXPECT_LE(result.Residual(), c.max_residual) << "delivered " << result.delivered << " of " << result.sources;
    if (c.loss == 0.0) {
      EXPECT_EQ(result.delivered, result.sources);
    }
    if (!c.nack) {
      // Without NACK the decoder recovers what an ideal code of the same
      // shape would, under the same losses.
      EXPECT_EQ(result.sources - result.delivered, result.mds_lost);
    } else {
      EXPECT_GT(result.retransmitted, 0u);
    }
  }
}

}  // namespace

namespace {

TEST(FecChannelTest, GroupNumbersWrapTwiceOnALossyChannel) {
  avqostest::ChannelParams p;
  p.k = 1;
  p.r = 1;
  p.loss = 0.05;
  p.nack = true;
  p.payloads = 2500;  // 2500 groups: 1023 -> 0 twice
  p.seed = 3;
  const auto with_nack = avqostest::RunChannel(p);
  EXPECT_EQ(with_nack.wrong, 0u);
  EXPECT_EQ(with_nack.out_of_order, 0u);
  EXPECT_EQ(with_nack.delivered, with_nack.sources);
  p.nack = false;
  const auto without = avqostest::RunChannel(p);
  EXPECT_EQ(without.wrong, 0u);
  EXPECT_EQ(without.sources - without.delivered, without.mds_lost);
}

}  // namespace
