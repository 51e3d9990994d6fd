// The network level the meeting window shows, from the session's state and
// the media transport's loss figures.
#include "app/adaptors/meeting/net_level.h"

#include <gtest/gtest.h>

namespace {

using zvadaptors::NetFigures;
using zvadaptors::NetLevel;

// Runs NetLevel over hand-made figures: a session that is down gives 0 with or without a
// transport, and a session without one gives 1. Otherwise the larger loss count, held to 8, takes
// one level off 5 for every two counts or part of two, so 5 gives 2.
TEST(NetLevelTest, Table) {
  struct Case {
    const char* name;
    NetFigures figures;
    int64_t level;
  };
  const Case cases[] = {
      {"session down, transport without loss", {false, true, 0, 0}, 0},
      {"session down, no transport", {false, false, 0, 0}, 0},
      {"no transport", {true, false, 9, 9}, 1},
      {"no loss", {true, true, 0, 0}, 5},
      {"sending 1", {true, true, 1, 0}, 4},
      {"sending 2", {true, true, 2, 0}, 4},
      {"receiving lowest 3", {true, true, 0, 3}, 3},
      {"4", {true, true, 4, 1}, 3},
      {"5", {true, true, 5, 0}, 2},
      {"6", {true, true, 0, 6}, 2},
      {"7", {true, true, 7, 7}, 1},
      {"8", {true, true, 8, 0}, 1},
      {"receiving lowest 9 is held to 8", {true, true, 0, 9}, 1},
      {"the larger of the two counts", {true, true, 1, 6}, 2},
      {"a figure past 2^31 is the worst, not a level above 5", {true, true, 0x80000000u, 0}, 1},
      {"all bits set", {true, true, 0xFFFFFFFFu, 0xFFFFFFFFu}, 1},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's name tells which one broke.
  for (const Case& c : cases) EXPECT_EQ(NetLevel(c.figures), c.level) << c.name;
}

}  // namespace
