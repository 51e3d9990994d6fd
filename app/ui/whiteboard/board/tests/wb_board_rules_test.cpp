/*
 * Checks the board's rules as plain functions of their arguments: zoom entries, background
 * colours, page stepping, the limit on open boards and access rights. Most cases sit in small
 * tables, and the text streamed after a check names the row that failed.
 */
#include "app/ui/whiteboard/board/wb_board_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace wbui;

TEST(BoardRules, ZoomFromTheMeetingSelectsOnlyListedEntries) {
  struct Case {
    double factor;
    std::optional<int> tag;
  };
  // An empty tag means that no menu entry is selected, as for 0.33, which lies between listed
  // factors.
  const Case cases[] = {{4.0, 0}, {2.0, 1}, {1.5, 2}, {1.0, 3}, {0.75, 4}, {0.5, 5}, {0.25, 6},
                        {-0.01, 7}, {-0.02, 8}, {0.33, std::nullopt}, {0.0, std::nullopt},
                        {std::numeric_limits<double>::quiet_NaN(), std::nullopt}, {1e300, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(zoomTagForFactor(c.factor), c.tag) << c.factor;
  // Every menu entry's own code leads back to it.
  for (size_t tag = 0; tag < kWBZoomMenu.size(); ++tag)
    EXPECT_EQ(zoomTagForFactor(kWBZoomMenu[tag].code / 100.0), static_cast<int>(tag));
}

TEST(BoardRules, BackgroundPaletteAndItsReverse) {
  const WBColor fourth = backgroundColor(3);
  EXPECT_EQ(std::lround(fourth.red * 255), 225);
  EXPECT_EQ(std::lround(fourth.green * 255), 243);
  EXPECT_EQ(std::lround(fourth.blue * 255), 250);
  // The round trip also shows that no two palette entries share a colour, as the later one would
  // then come back with the earlier index.
  for (int i = 0; i < kWBBackgroundCount; ++i) EXPECT_EQ(backgroundIndexForColor(backgroundColor(i)), i);
  // Red is the lowest byte here: E6, FA, EB reads as red 230, green 250, blue 235.
  EXPECT_EQ(backgroundIndexForColor(colorFromColorRef(0x00EBFAE6)), 1);  // the meeting's 0x00BBGGRR
  EXPECT_EQ(backgroundIndexForColor(WBColor{1, 0, 0, 1}), std::nullopt);
  // An index outside the palette, above or below, falls back to the first colour.
  EXPECT_EQ(backgroundColor(6), backgroundColor(0));
  EXPECT_EQ(backgroundColor(-5), backgroundColor(0));
}

TEST(BoardRules, PageSteppingStopsAtBothEnds) {
  EXPECT_EQ(previousPage(1), std::nullopt);
  EXPECT_EQ(previousPage(-5), std::nullopt);
  EXPECT_EQ(previousPage(3), 2);
  EXPECT_EQ(nextPage(5, 5), std::nullopt);
  EXPECT_EQ(nextPage(4, 5), 5);
  struct Case {
    int32_t current, count;
    bool allowed, previous, next;
  };
  // Pages count from 1. The last row is a middle page where both buttons would be on, but without
  // permission both are off.
  const Case cases[] = {{1, 5, true, false, true}, {3, 5, true, true, true}, {5, 5, true, true, false},
                        {1, 1, true, false, false}, {3, 5, false, false, false}};
  for (const Case& c : cases) {
    const auto b = pageButtonsFor(c.current, c.count, c.allowed);
    EXPECT_EQ(b.previous, c.previous) << c.current << "/" << c.count;
    EXPECT_EQ(b.next, c.next) << c.current << "/" << c.count;
  }
}

TEST(BoardRules, FiveBoardsOrSixWithALocalDocument) {
  // The argument is the number already open, so 4 still allows a fifth board.
  EXPECT_TRUE(mayOpenBoard(4));
  EXPECT_FALSE(mayOpenBoard(5));
  EXPECT_TRUE(mayOpenBoard(5, true));
  EXPECT_FALSE(mayOpenBoard(6, true));
  EXPECT_EQ(blankBoardName("Whiteboard", 4), "Whiteboard4");
}

TEST(BoardRules, AccessModeFollowsTheLocalUsersRights) {
  struct Case {
    const char* who;
    uint8_t dataState, markState, right;
    uint32_t mode;
    bool marking, toolbar;
  };
  // In these rows a data state of 2 goes with mode 0xFFFF, and mark state 2 raises the mode by
  // one, 0 to 1 or 4 to 5. The last row shows that other state values grant nothing.
  const Case cases[] = {
      {"presenter", 2, 0, 1, 0xFFFF, true, true},
      {"chair with mark state", 0, 2, 3, 1, true, false},
      {"chair without", 0, 0, 3, 0, false, false},
      {"attendee with mark state", 0, 2, 2, 5, true, false},
      {"attendee without", 0, 0, 2, 4, false, false},
      {"listener, odd states", 7, 255, 1, 4, false, false},
  };
  for (const Case& c : cases) {
    const WBAccess a = accessFor(c.dataState, c.markState, c.right);
    EXPECT_EQ(a.mode, c.mode) << c.who;
    EXPECT_EQ(a.marking, c.marking) << c.who;
    EXPECT_EQ(a.toolbar, c.toolbar) << c.who;
  }
  // One call that shows the tool, then four that each change a single argument and hide it.
  EXPECT_TRUE(markToolShouldShow(true, 1, 1, false));
  EXPECT_FALSE(markToolShouldShow(true, 0, 1, false));
  EXPECT_FALSE(markToolShouldShow(true, 1, 5, false));
  EXPECT_FALSE(markToolShouldShow(true, 1, 1, true));
  EXPECT_FALSE(markToolShouldShow(false, 1, 1, false));
}

}  // namespace
