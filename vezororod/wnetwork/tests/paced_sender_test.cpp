// The pacer against a clock the test sets: the grant table at 8,000,000
// bit/s, the burst bound of every window, the long-run rate at rates where
// a datagram is a large part of a window, and the give-back of grants.
#include "vezororod/wnetwork/paced_sender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace WNET_NETWORK {
namespace {

uint64_t g_now_us = 0;
uint64_t FakeClock() { return g_now_us; }

class PacedSenderTest : public ::testing::Test {
 protected:
  void SetUp() override { g_now_us = 0; }
  PacedSender pacer_{&FakeClock};
};

TEST_F(PacedSenderTest, StartsOffAndGrantsEverythingWithoutCounting) {
  EXPECT_FALSE(pacer_.IsPaced());
  EXPECT_EQ(pacer_.GetCheckInterval(), kPacedInitialWindowUs);
  EXPECT_EQ(pacer_.GetBitrate(), 0xFFFFFFFFull);
  pacer_.setBitrate(FALSE, 1000);
  for (int i = 0; i < 100; ++i) {
    g_now_us += 1;
    EXPECT_TRUE(pacer_.getPacket(1400));
  }
  EXPECT_EQ(pacer_.GetGrantedBytes(), 0u);
}

// A window that starts at 0 us with nothing granted, one byte per
// microsecond, a 1000-byte datagram asked every 100 us from 100 us on.
TEST_F(PacedSenderTest, GrantTableAtEightMegabits) {
  pacer_.setBitrate(TRUE, 8000000);
  EXPECT_EQ(pacer_.GetCheckInterval(), kPacedWindowUs);
  EXPECT_EQ(pacer_.GetWindowStart(), 0u) << "setBitrate does not restart the window";
  std::vector<uint64_t> granted;
  for (uint64_t t = 100; t <= 4000; t += 100) {
    g_now_us = t;
    if (pacer_.getPacket(1000)) granted.push_back(t);
    if (t == 2000) {
      EXPECT_EQ(pacer_.GetWindowStart(), 2000u) << "the datagram at 2000 us starts a new window";
      EXPECT_EQ(pacer_.GetGrantedBytes(), 0u) << "the old window's grants are forgotten";
    }
  }
  EXPECT_EQ(granted, (std::vector<uint64_t>{100, 1000, 2000, 2100, 3000, 4000}));
}

TEST_F(PacedSenderTest, GivingBackSubtractsOnlyLessThanWhatWasGranted) {
  pacer_.setBitrate(TRUE, 8000000);
  g_now_us = 100;
  ASSERT_TRUE(pacer_.getPacket(1000));
  pacer_.addSendPacket(1000);
  EXPECT_EQ(pacer_.GetGrantedBytes(), 1000u) << "equal to the granted bytes: unchanged";
  pacer_.addSendPacket(400);
  EXPECT_EQ(pacer_.GetGrantedBytes(), 600u);
  // The returned grant is usable again at once.
  g_now_us = 700;
  EXPECT_TRUE(pacer_.getPacket(500));
}

// Debug builds print the line even when nothing changes; release builds
// keep the program's standard output clean.
TEST_F(PacedSenderTest, SetBitratePrintsItsLineInDebugBuildsOnly) {
  pacer_.setBitrate(TRUE, 4000000);
  testing::internal::CaptureStdout();
  pacer_.setBitrate(TRUE, 4000000);
  const std::string out = testing::internal::GetCapturedStdout();
#ifndef NDEBUG
  EXPECT_NE(out.find("setBitrate bPacedCtr = 1,m_dwBitrate = 4000000,m_dwCheckInterval = 2000"),
            std::string::npos)
      << out;
#else
  EXPECT_EQ(out, "");
#endif
}

struct BurstCase {
  uint32_t bitrate;
  uint32_t min_size;
  uint32_t max_size;
  uint32_t max_gap_us;
};

// Random sizes and random ask times: no window (from one reset to the
// next) ever grants more than its allowance plus one datagram.
TEST_F(PacedSenderTest, NoWindowGrantsMoreThanItsAllowancePlusOneDatagram) {
  const BurstCase cases[] = {
      {8000000, 1000, 1000, 150},
      {1000000, 200, 1440, 300},
      {100000000, 60, 1440, 40},
      {30000000, 1440, 1440, 500},
  };
  for (const BurstCase& c : cases) {
    PacedSender pacer(&FakeClock);
    g_now_us = 1000000;
    pacer.setBitrate(TRUE, c.bitrate);
    std::mt19937 rng(c.bitrate);
    uint64_t window = pacer.GetWindowStart();
    uint64_t window_bytes = 0;
    uint32_t largest = 0;
    for (int i = 0; i < 20000; ++i) {
      g_now_us += 1 + rng() % c.max_gap_us;
      const uint32_t size = c.min_size + rng() % (c.max_size - c.min_size + 1);
      ASSERT_EQ(pacer.GetWindowStart(), window);
      // Judged against `window`, even when this request ends it.
      if (pacer.getPacket(size)) {
        window_bytes += size;
        if (size > largest) largest = size;
      }
      const uint64_t allowance = (g_now_us - window) * c.bitrate / 8000000;
      ASSERT_LE(window_bytes, allowance + largest) << "rate " << c.bitrate << " request " << i;
      if (pacer.GetWindowStart() != window) {
        window = pacer.GetWindowStart();
        window_bytes = 0;
        largest = 0;
      }
    }
  }
}

struct RateCase {
  uint32_t bitrate;
  uint32_t size;
  uint32_t pass_us;  // how often the paced thread asks
};

// Five simulated seconds of a sender that always has a datagram waiting:
// the achieved rate stays within a couple of percent of the set rate, also
// where one datagram is most of a window's allowance and where a window
// holds many send passes.
TEST_F(PacedSenderTest, LongRunRateFollowsTheSetRate) {
  const RateCase cases[] = {
      {1000000, 1200, 200},
      {10000000, 1200, 200},
      {100000000, 1200, 200},
      {8000000, 1000, 100},
      {2000000, 1440, 200},
      {100000000, 1200, 600},
      {300000000, 1200, 300},
  };
  for (const RateCase& c : cases) {
    PacedSender pacer(&FakeClock);
    g_now_us = 5000000;
    pacer.setBitrate(TRUE, c.bitrate);
    const uint64_t start = g_now_us;
    const uint64_t duration = 5000000;
    uint64_t bytes = 0;
    // A pass comes a little late, as a sleeping thread's does.
    std::mt19937 rng(c.bitrate);
    while (g_now_us - start < duration) {
      g_now_us += c.pass_us + rng() % (c.pass_us / 2);
      // One pass sends until the pacer refuses.
      while (pacer.getPacket(c.size)) bytes += c.size;
    }
    const double achieved = static_cast<double>(bytes) * 8 * 1000000 / duration;
    EXPECT_NEAR(achieved / c.bitrate, 1.0, 0.02) << "rate " << c.bitrate << " size " << c.size;
  }
}

}  // namespace
}  // namespace WNET_NETWORK
