#include "Client/public_zodivi/ZODivi/WRecord/rate_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using wrecordfile::RateWindow;

// Amounts added at ticks; the windows closed, as (total, elapsed ms).
struct Case {
  const char* name;
  std::vector<std::pair<uint32_t, uint64_t>> adds;  // tick, amount
  std::vector<std::pair<uint64_t, uint32_t>> closed;
};

TEST(RateWindow, ClosesAfterFifteenSeconds) {
  const Case cases[] = {
      {"under 15 s nothing", {{1000, 5}, {15999, 5}}, {}},
      {"the closing amount counts in", {{1000, 5}, {16000, 7}}, {{12, 15000}}},
      {"the next window opens at the closing tick",
       {{1000, 1}, {16000, 1}, {30999, 4}, {31000, 2}},
       {{2, 15000}, {6, 15000}}},
      {"a late add closes a long window", {{0, 3}, {60000, 3}}, {{6, 60000}}},
      {"ticks that wrap", {{0xFFFFF000u, 1}, {0xFFFFF000u + 15000, 1}}, {{2, 15000}}},
      {"a tick that stepped back starts over", {{50000, 9}, {1000, 1}, {15999, 1}, {16000, 1}}, {{3, 15000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RateWindow window;
    std::vector<std::pair<uint64_t, uint32_t>> closed;
    for (const auto& [tick, amount] : c.adds) {
      uint64_t total = 0;
      uint32_t elapsed = 0;
      if (window.Add(amount, tick, &total, &elapsed)) closed.emplace_back(total, elapsed);
    }
    EXPECT_EQ(closed, c.closed);
  }
}

TEST(RateWindow, ResetOpensTheNextWindowAtTheNextAdd) {
  RateWindow window;
  uint64_t total = 0;
  uint32_t elapsed = 0;
  EXPECT_FALSE(window.Add(4, 1000, &total, &elapsed));
  window.Reset();
  EXPECT_FALSE(window.Add(1, 15000, &total, &elapsed)) << "the old window is forgotten";
  EXPECT_TRUE(window.Add(1, 30000, &total, &elapsed));
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(elapsed, 15000u);
}

}  // namespace
