// The media server's impairment and leg statistics on their own: the loss
// share and run lengths it promises, the rate cap, and the state fields it
// writes for the publisher.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/meeting_server/media/media_impairment.h"

namespace {

using meetingserver::LegStats;
using meetingserver::StreamImpairment;
using meetingserver::UnitImpairer;

TEST(UnitImpairerTest, LosesTheShareItIsGivenInRunsOfTheBurstLength) {
  struct Case {
    double loss;
    uint32_t burst;
  } cases[] = {{0.05, 1}, {0.20, 1}, {0.05, 3}, {0.20, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loss " << c.loss << " burst " << c.burst);
    StreamImpairment impairment;
    impairment.loss = c.loss;
    impairment.burst = c.burst;
    UnitImpairer impairer(impairment, 11);
    constexpr int kUnits = 200000;
    int lost = 0, run = 0;
    std::vector<int> runs;
    for (int i = 0; i < kUnits; ++i) {
      const bool gone = impairer.OnUnit(1000, 0) == UnitImpairer::Verdict::kLost;
      lost += gone ? 1 : 0;
      if (gone) {
        ++run;
      } else if (run != 0) {
        runs.push_back(run);
        run = 0;
      }
    }
    EXPECT_NEAR(static_cast<double>(lost) / kUnits, c.loss, c.loss * 0.05);
    // Runs are multiples of the burst (two may touch).
    for (int r : runs) EXPECT_EQ(r % static_cast<int>(c.burst), 0) << r;
    // Nothing but data units is lost unless asked.
    EXPECT_FALSE(impairer.DropQos());
  }
}

TEST(UnitImpairerTest, SameSeedSameLosses) {
  StreamImpairment impairment;
  impairment.loss = 0.1;
  UnitImpairer one(impairment, 5), two(impairment, 5), other(impairment, 6);
  int same = 0, differ = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto a = one.OnUnit(100, 0);
    same += a == two.OnUnit(100, 0) ? 1 : 0;
    differ += a != other.OnUnit(100, 0) ? 1 : 0;
  }
  EXPECT_EQ(same, 1000);
  EXPECT_GT(differ, 0);
}

TEST(UnitImpairerTest, CapCarriesItsRateAndDropsTheOverflow) {
  StreamImpairment impairment;
  impairment.cap_kbps = 800;  // 100 000 bytes/s
  UnitImpairer impairer(impairment, 1);
  // 1000-byte units every 5 ms for 10 s: 200 000 bytes/s offered.
  uint64_t passed = 0;
  for (uint64_t t = 1; t <= 2000; ++t) {
    if (impairer.OnUnit(1000, t * 5000) == UnitImpairer::Verdict::kPass) passed += 1000;
  }
  // 10 s at the cap, plus the bucket's first fill (100 ms).
  EXPECT_NEAR(static_cast<double>(passed), 1000000.0 + 10000.0, 5000.0);
}

TEST(LegStatsTest, WritesOverflowAndThePublisherLegsLossIntoTheState) {
  LegStats leg;
  // Units 65534, 65535, 2 (0 and 1 lost across the wrap), 5 (3, 4 lost),
  // then 4 late: three lost of the eight numbers counted, longest run 2.
  for (uint16_t seq : {uint16_t{65534}, uint16_t{65535}, uint16_t{2}, uint16_t{5}, uint16_t{4}}) {
    leg.OnPublisherUnit(seq);
  }
  for (int i = 0; i < 3; ++i) leg.OnOffered(1000, false);
  leg.OnOffered(1000, true);
  uint8_t state[22] = {0x02};
  leg.FillState(state);
  EXPECT_EQ(state[4], 25) << "bovr: a quarter of the bytes over the cap";
  EXPECT_EQ(state[5], 38) << "bplr: 3 of 8, rounded up";
  EXPECT_EQ(state[6], 2) << "bpld";
  EXPECT_EQ(state[7], 25) << "bfplr";
  EXPECT_EQ(state[0], 0x02) << "the rest of the state is left alone";
  // A new period starts empty.
  leg.FillState(state);
  EXPECT_EQ(state[4], 0);
  EXPECT_EQ(state[5], 0);
  EXPECT_EQ(state[6], 0);
}

}  // namespace
