// The delay estimate over arrival traces on a test clock.
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/jitter_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"

using codecrendertest::g_now;

namespace {

struct Updates : JitterBufferUpdataCallBack {
  std::vector<int32_t> delays;
  void OnJitterUpdate(int32_t delay) override { delays.push_back(delay); }
};

// Frames 40 ms apart; each arrives `late[i]` ms after its slot.
std::vector<int32_t> Feed(JitterBuffer& jb, Updates& u, const std::vector<int32_t>& late, uint32_t first_ts = 5000) {
  const uint32_t start = g_now;
  for (size_t i = 0; i < late.size(); ++i) {
    const uint32_t ts = first_ts + static_cast<uint32_t>(i) * 40;
    g_now = start + static_cast<uint32_t>(i) * 40 + static_cast<uint32_t>(late[i]);
    jb.PutFrame(ts);
  }
  return u.delays;
}

TEST(JitterBufferTest, FollowsARiseAtOnce) {
  Updates u;
  JitterBuffer jb(&u, &codecrendertest::TestNow);
  g_now = 100000;
  EXPECT_EQ(Feed(jb, u, {0, 0, 30, 30, 80, 10}), (std::vector<int32_t>{30, 80}));
}

std::vector<int32_t> Trace(std::initializer_list<std::pair<int, int32_t>> runs) {
  std::vector<int32_t> late;
  for (auto [count, value] : runs) late.insert(late.end(), count, value);
  return late;
}

TEST(JitterBufferTest, ComesDownSlowlyAfterRunsOfFiftyOneEarlierFrames) {
  struct Case {
    const char* name;
    std::vector<int32_t> late;
    std::vector<int32_t> delays;
  };
  const Case cases[] = {
      // 50 earlier frames leave the estimate where it is.
      {"fifty", Trace({{1, 0}, {1, 90}, {50, 0}}), {90}},
      // The 51st lowers it; the rise itself is still the highest offset
      // seen, so the first step is the least one.
      {"fifty-one", Trace({{1, 0}, {1, 90}, {51, 0}}), {90, 89}},
      // The next run's highest is 0: down by a third of 89.
      {"two runs", Trace({{1, 0}, {1, 90}, {51, 0}, {51, 0}}), {90, 89, 60}},
      // A frame at the estimate breaks the run.
      {"broken", Trace({{1, 0}, {1, 90}, {30, 0}, {1, 90}, {30, 0}}), {90}},
      // A later rise takes the highest offset of the run at once.
      {"rise", Trace({{1, 0}, {1, 40}, {10, 0}, {1, 70}}), {40, 70}},
  };
  for (const Case& c : cases) {
    Updates u;
    JitterBuffer jb(&u, &codecrendertest::TestNow);
    g_now = 200000;
    EXPECT_EQ(Feed(jb, u, c.late), c.delays) << c.name;
  }
}

TEST(JitterBufferTest, StepsDownAtLeastOneMillisecond) {
  Updates u;
  JitterBuffer jb(&u, &codecrendertest::TestNow);
  g_now = 300000;
  // The run's highest offset is 1 below the estimate: (1) / 3 = 0, so 1.
  std::vector<int32_t> late = {0, 5};
  late.insert(late.end(), 51, 4);
  EXPECT_EQ(Feed(jb, u, late), (std::vector<int32_t>{5, 4}));
}

TEST(JitterBufferTest, ResetTakesTheNextFrameAsTheBase) {
  Updates u;
  JitterBuffer jb(&u, &codecrendertest::TestNow);
  g_now = 400000;
  Feed(jb, u, {0, 50});
  jb.Reset();
  u.delays.clear();
  g_now = 500000;
  EXPECT_TRUE(Feed(jb, u, {500, 500, 520}).size() == 1);
  EXPECT_EQ(u.delays.back(), 20);
}

TEST(JitterBufferTest, LocalTickWrapDoesNotLookLikeDelay) {
  Updates u;
  JitterBuffer jb(&u, &codecrendertest::TestNow);
  g_now = 0xFFFFFF00u;
  EXPECT_TRUE(Feed(jb, u, std::vector<int32_t>(20, 0)).empty());
}

}  // namespace
