// Seconds of simulated media through the whole QoS loop: sending client,
// impaired links, receiving client on its 10 ms timer. Whatever arrives is
// whole and in order; FEC and NACK cut the loss; the FEC strength rises with
// loss and falls back after it.
#include <gtest/gtest.h>

#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/qos_loop.h"

namespace {

using avqostest::LinkImpairment;
using avqostest::LoopParams;
using avqostest::RunQosLoop;

class QosLoopTest : public testing::Test {
 protected:
  avqostest::TempDataDir dir_;
};

TEST_F(QosLoopTest, LosslessLinksDeliverEverySampleInOrder) {
  for (int media : {1, 2}) {
    for (bool shaken : {false, true}) {
      SCOPED_TRACE(testing::Message() << (media == 1 ? "audio" : "video") << (shaken ? " jitter and reordering" : ""));
      LoopParams p;
      p.media_type = media;
      p.interval_ms = media == 1 ? 20 : 40;
      p.sample_bytes = media == 1 ? 160 : 3000;
      p.duration_ms = 10000;
      if (shaken) {
        p.forward.jitter_ms = 10;
        p.forward.reorder = 0.05;
        p.backward.jitter_ms = 10;
      }
      const auto r = RunQosLoop(p);
      EXPECT_EQ(r.delivered, r.samples);
      EXPECT_EQ(r.corrupt, 0u);
      EXPECT_EQ(r.out_of_order, 0u);
      EXPECT_GE(r.states, 8u);
      // Only frames that arrive late are asked for again.
      if (!shaken) {
        EXPECT_EQ(r.nack_messages, 0u);
        EXPECT_EQ(r.resent_bytes, 0u);
      }
    }
  }
}

TEST_F(QosLoopTest, FecAndNackCutLoss) {
  struct Case {
    const char* name;
    int media;
    double loss, burst;
    double max_protected;  // residual sample loss with FEC and NACK
    double min_bare;       // ... and at least this without them
  } cases[] = {
      {"audio 5 %", 1, 0.05, 1, 0.005, 0.03},
      {"audio 20 %", 1, 0.20, 1, 0.02, 0.15},
      {"audio 5 % in bursts of 3", 1, 0.05, 3, 0.01, 0.03},
      {"video 5 %", 2, 0.05, 1, 0.02, 0.10},
      {"video 5 % in bursts of 3", 2, 0.05, 3, 0.04, 0.10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopParams p;
    p.media_type = c.media;
    p.interval_ms = c.media == 1 ? 20 : 40;
    p.sample_bytes = c.media == 1 ? 160 : 3000;
    p.duration_ms = 30000;
    p.forward.loss = c.loss;
    p.forward.mean_burst = c.burst;
    p.forward.jitter_ms = 5;
    p.forward.reorder = 0.02;
    p.seed = 11;
    const auto prot = RunQosLoop(p);
    p.fec = false;
    p.nack = false;
    const auto bare = RunQosLoop(p);
    EXPECT_EQ(prot.corrupt + bare.corrupt, 0u);
    EXPECT_EQ(prot.out_of_order + bare.out_of_order, 0u);
    EXPECT_LE(prot.Residual(), c.max_protected);
    EXPECT_GE(bare.Residual(), c.min_bare);
    EXPECT_GT(prot.units_lost, prot.units_sent * c.loss / 2) << "the link really lost units";
    EXPECT_GT(prot.nack_messages, 0u);
    EXPECT_GT(prot.resent_bytes, 0u);
    EXPECT_EQ(bare.resent_bytes, 0u);
    EXPECT_EQ(bare.repair_bytes, 0u);
    EXPECT_GT(prot.repair_bytes, 0u);
  }
}

TEST_F(QosLoopTest, NackAloneRecoversWhatArrivesInTime) {
  LoopParams p;
  p.media_type = 1;
  p.interval_ms = 20;
  p.sample_bytes = 160;
  p.duration_ms = 20000;
  p.forward.loss = 0.05;
  p.fec = false;
  p.seed = 5;
  const auto nack = RunQosLoop(p);
  p.nack = false;
  const auto bare = RunQosLoop(p);
  EXPECT_EQ(nack.repair_bytes, 0u);
  EXPECT_GT(nack.resent_bytes, 0u);
  EXPECT_LT(nack.Residual(), bare.Residual() / 3);
  // A long round trip (300 ms) leaves NACK unused.
  p.nack = true;
  p.forward.delay_ms = 150;
  p.backward.delay_ms = 150;
  const auto slow = RunQosLoop(p);
  // Until the first round trip is measured the receiver asks; after that
  // it keeps quiet.
  EXPECT_EQ(slow.late_nack_messages, 0u);
  EXPECT_GT(nack.late_nack_messages, 0u);
}

TEST_F(QosLoopTest, FecStrengthRisesWithLossAndFallsBackAfter) {
  LoopParams p;
  p.media_type = 2;
  p.duration_ms = 80000;
  p.nack = false;
  LinkImpairment lossy = p.forward;
  lossy.loss = 0.20;
  p.phases = {{15000, lossy}, {45000, p.forward}};
  p.seed = 3;
  const auto r = RunQosLoop(p);
  auto at = [&](uint32_t ms) {
    for (const auto& s : r.seconds) {
      if (s.at_ms == ms) return s;
    }
    return avqostest::LoopSecond{};
  };
  const auto before = at(14000), during = at(44000), after = at(80000);
  // Quiet at first: the ratio decays to its floor, one repair frame.
  EXPECT_DOUBLE_EQ(before.rscale, 0.125);
  EXPECT_EQ(before.r, 1);
  // 20 % loss: the ratio climbs toward 0.375 and above, more repairs.
  EXPECT_GE(during.rscale, 0.3);
  EXPECT_GT(during.r, before.r);
  // The loss ends: back to the floor.
  EXPECT_DOUBLE_EQ(after.rscale, 0.125);
  EXPECT_LT(after.r, during.r);
  EXPECT_EQ(r.corrupt, 0u);
}

}  // namespace
