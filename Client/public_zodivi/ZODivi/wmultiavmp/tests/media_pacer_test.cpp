// Pacing of the sender's data units: the estimate's mapping to rate,
// interval and wait, the window budget, and draining against a test clock.
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_pacer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using wmultiavmp::CMediaPacer;

TEST(MediaPacerTest, EstimateTable) {
  struct Case {
    uint32_t kbps;
    bool congestion;
    uint32_t rate, interval, wait;
  } cases[] = {
      {468, true, 500, 100, 2},      {100, true, 132, 200, 2},     {216, true, 248, 200, 2},
      {217, true, 249, 200, 2},      {2468, true, 2500, 20, 2},    {10208, true, 10240, 20, 2},
      {10300, false, 10332, 20, 50}, {65248, false, 65280, 20, 50}, {0, true, 32, 200, 2},
  };
  for (const Case& c : cases) {
    CMediaPacer p(0);
    if (c.kbps + 32 == CMediaPacer::kStartRate) p.OnEstimatedBitrate(1000, 0);
    EXPECT_TRUE(p.OnEstimatedBitrate(c.kbps, 10)) << c.kbps;
    const auto s = p.GetSettings();
    EXPECT_EQ(s.congestion_control, c.congestion) << c.kbps;
    EXPECT_EQ(s.rate_kbps, c.rate) << c.kbps;
    EXPECT_EQ(s.interval_ms, c.interval) << c.kbps;
    EXPECT_EQ(s.wait_ms, c.wait) << c.kbps;
  }
}

TEST(MediaPacerTest, SameRateChangesNothing) {
  CMediaPacer p(0);
  EXPECT_FALSE(p.OnEstimatedBitrate(CMediaPacer::kStartRate - 32, 5));
  EXPECT_TRUE(p.OnEstimatedBitrate(468, 5));
  EXPECT_FALSE(p.OnEstimatedBitrate(468, 50));
}

TEST(MediaPacerTest, BudgetTable) {
  struct Case {
    uint32_t elapsed;
    size_t queued;
    uint32_t rate;
    uint32_t budget;
  } cases[] = {
      {50, 100, 500, 10000},  // 50 x 3.2 x 500 / 8
      {50, 10, 500, 3125},    // the factor is at least 1
      {0, 100, 500, 0},       {100, 0, 2500, 31250}, {7, 3, 132, 115},
      // More than 32 bits can say (a long wait, a deep queue): all of it.
      {60000, size_t{1} << 30, 500, UINT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMediaPacer::Budget(c.elapsed, c.queued, c.rate), c.budget)
        << c.elapsed << " " << c.queued << " " << c.rate;
  }
}

TEST(MediaPacerTest, QueuesOnlyUnderCongestionControl) {
  CMediaPacer p(0);
  const std::vector<uint8_t> unit(1000, 1);
  EXPECT_FALSE(p.TryQueue(unit.data(), 1000)) << "no estimate: units go out at once";
  p.OnEstimatedBitrate(468, 0);
  EXPECT_TRUE(p.TryQueue(unit.data(), 1000));
  const std::vector<uint8_t> big(1201, 1);
  EXPECT_FALSE(p.TryQueue(big.data(), 1201)) << "larger than a pool buffer";
  for (int i = 1; i < 512; ++i) ASSERT_TRUE(p.TryQueue(unit.data(), 1000));
  EXPECT_FALSE(p.TryQueue(unit.data(), 1000)) << "pool exhausted: bypass";
  EXPECT_EQ(p.QueuedUnits(), 512u);
  p.Reset(0);
  EXPECT_EQ(p.QueuedUnits(), 0u);
}

// Bytes per window stay within the budget over a long run, in order.
TEST(MediaPacerTest, DrainsWithinTheRateOnATestClock) {
  CMediaPacer p(0);
  p.OnEstimatedBitrate(468, 0);  // 500 kbit/s: 62.5 bytes per ms, 100 ms windows
  std::vector<uint32_t> order;
  uint32_t next = 0;
  uint64_t sent_total = 0;
  uint32_t sent_in_window = 0;
  uint32_t max_window = 0;
  for (uint32_t now = 0; now <= 10000; now += 2) {
    // A source at about 1 Mbit/s for the first 2 s, then idle.
    if (now < 2000 && now % 8 == 0) {
      std::vector<uint8_t> u(1000);
      u[0] = static_cast<uint8_t>(next);
      u[1] = static_cast<uint8_t>(next >> 8);
      ++next;
      ASSERT_TRUE(p.TryQueue(u.data(), 1000) || p.QueuedUnits() == 512);
    }
    sent_in_window += p.Pump(now, [&](const uint8_t* d, uint32_t) {
      order.push_back(d[0] | (d[1] << 8));
      sent_total += 1000;
    });
    if (now % 100 == 0) {
      max_window = std::max(max_window, sent_in_window);
      sent_in_window = 0;
    }
  }
  for (size_t i = 1; i < order.size(); ++i) ASSERT_LT(order[i - 1], order[i]);
  EXPECT_EQ(p.QueuedUnits(), 0u);
  // With a long queue the budget grows (q x 16 / rate), so the queue drains;
  // without backlog a window stays near rate x interval (6250 bytes).
  EXPECT_GT(sent_total, 0u);
  EXPECT_LE(max_window, 200000u);
}

// The estimate arrives on another thread while the sender drains.
TEST(MediaPacerTest, EstimateAndPumpOnTwoThreads) {
  CMediaPacer p(0);
  std::atomic<bool> stop{false};
  std::thread estimates([&] {
    for (uint32_t i = 0; !stop.load(); ++i) p.OnEstimatedBitrate(100 + (i % 20000), i);
  });
  const std::vector<uint8_t> unit(600, 2);
  uint64_t bytes = 0;
  for (uint32_t now = 0; now < 20000; ++now) {
    if (!p.TryQueue(unit.data(), 600)) bytes += 600;
    bytes += p.Pump(now, [](const uint8_t*, uint32_t) {});
  }
  stop.store(true);
  estimates.join();
  EXPECT_GT(bytes, 0u);
}

}  // namespace
