/*
 * Checks the tool bar's layout arithmetic, badge look and item state machine as plain values, with
 * no widget or window. Layout takes two steps in a fixed order: ToolBarFlexibleWidth turns the
 * bar's width into one shared width for the flexible items, and ToolBarItemFrames takes that
 * result to place the items. Both calls must get the same items, padding and gap, or the frames no
 * longer add up to the bar. The state tests drive ToolBarItemRules directly and read back its
 * state and whether a release notifies.
 */
#include "app/ui/controls/tool_bar_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using zvcontrols::ToolBarLayoutItem;

const ToolBarLayoutItem kFixed{70, 58, false};
// The 110 never enters the expected results: a flexible item takes the computed width instead of
// its own.
const ToolBarLayoutItem kFlex{110, 58, true};

TEST(ToolBarLayoutTest, EightHundredWideBar) {
  const std::vector<ToolBarLayoutItem> items{kFixed, kFixed, kFlex, kFixed};
  // Each item costs one gap, the last included: 800 - 4 * 5 - 3 * 70 - 8 of side padding = 562.
  const int64_t flex = zvcontrols::ToolBarFlexibleWidth(800, items, {}, 5);
  EXPECT_EQ(flex, 562);
  const auto frames = zvcontrols::ToolBarItemFrames(items, {}, 5, flex);
  ASSERT_EQ(frames.size(), 4u);
  const double xs[] = {4, 79, 154, 721};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(frames[i].x, xs[i]) << i;
    EXPECT_DOUBLE_EQ(frames[i].y, 0) << i;
  }
  EXPECT_DOUBLE_EQ(frames[2].width, 562);
  EXPECT_DOUBLE_EQ(frames[3].MaxX(), 791);  // one gap and the right padding stay free
}

TEST(ToolBarLayoutTest, FlexibleWidthCases) {
  // The gaps, fixed widths and padding come off first, then the rest is split between the flexible
  // items. Too narrow a bar gives a negative width that is not clamped here, so callers must cope
  // with it; with no flexible item the result is 0.
  const struct {
    double bar;
    std::vector<ToolBarLayoutItem> items;
    int64_t flex;
  } cases[] = {
      {800, {kFixed, kFlex, kFlex}, (800 - 15 - 70 - 8) / 2},  // 707 / 2: the odd point dropped
      {800, {kFixed, kFixed}, 0},                              // no flexible item
      {100, {kFixed, kFixed, kFlex}, 100 - 15 - 140 - 8},      // negative, as computed
      {0, {kFlex}, -13},
      {-50, {kFlex}, -63},
      {800, {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(zvcontrols::ToolBarFlexibleWidth(c.bar, c.items, {}, 5), c.flex) << c.bar;
  const std::vector<ToolBarLayoutItem> two{kFlex, kFlex};
  const int64_t flex = zvcontrols::ToolBarFlexibleWidth(800, two, {}, 5);
  const auto frames = zvcontrols::ToolBarItemFrames(two, {}, 5, flex);
  EXPECT_DOUBLE_EQ(frames[0].width, frames[1].width);
}

TEST(ToolBarLayoutTest, PaddingsMoveTheItems) {
  // The first value moves the items right, the second sets their y, and the first and third
  // together (16) reduce the flexible width. The second item starts at 10 + 70 + 2 = 82.
  const zvcontrols::ToolBarPadding padding{10, 3, 6, 0};
  const std::vector<ToolBarLayoutItem> items{kFixed, kFlex};
  const int64_t flex = zvcontrols::ToolBarFlexibleWidth(300, items, padding, 2);
  EXPECT_EQ(flex, 300 - 4 - 70 - 16);
  const auto frames = zvcontrols::ToolBarItemFrames(items, padding, 2, flex);
  EXPECT_DOUBLE_EQ(frames[0].x, 10);
  EXPECT_DOUBLE_EQ(frames[0].y, 3);
  EXPECT_DOUBLE_EQ(frames[1].x, 82);
}

// Random bars whose fixed items fit: items never overlap, keep their order
// and gap, and the flexible spaces fill the bar up to one gap and the right
// padding (less than one point per flexible space lost to rounding).
TEST(ToolBarLayoutTest, RandomLayoutsFillTheBarWithoutOverlap) {
  // The fixed seed repeats the same bars on each run, so a reported round can be reproduced.
  std::mt19937 random(61);
  for (int round = 0; round < 500; ++round) {
    std::vector<ToolBarLayoutItem> items;
    const int count = 1 + static_cast<int>(random() % 12);
    int flexible = 0;
    double fixed = 0;
    for (int i = 0; i < count; ++i) {
      const bool flex = random() % 4 == 0;
      const double width = 10 + random() % 90;
      items.push_back({width, 58, flex});
      flex ? ++flexible : (fixed += width, 0);
    }
    // The last term is the spare width, 0 to 599, so the flexible width cannot be negative.
    const double bar = fixed + 5.0 * count + 8 + random() % 600;
    const int64_t flex = zvcontrols::ToolBarFlexibleWidth(bar, items, {}, 5);
    ASSERT_GE(flex, 0);
    const auto frames = zvcontrols::ToolBarItemFrames(items, {}, 5, flex);
    for (size_t i = 1; i < frames.size(); ++i) {
      ASSERT_DOUBLE_EQ(frames[i].x, frames[i - 1].MaxX() + 5) << "round " << round;
    }
    if (flexible > 0) {
      // What remains is the spare width modulo the number of flexible items: 100 spare over 3
      // gives 33 each and leaves 1.
      const double free_after = bar - frames.back().MaxX() - 5 - 4;
      EXPECT_GE(free_after, 0) << "round " << round;
      EXPECT_LT(free_after, flexible) << "round " << round;
    }
  }
}

TEST(ToolBarItemGeometryTest, SeventyByFiftyEight) {
  const zvcontrols::ToolBarItemGeometry g = zvcontrols::ToolBarItemGeometryFor(70, 58);
  // y counts up from the item's bottom edge, so 58 - 24 = 34 puts the badge at the top, and 70 -
  // 24 = 46 at the right.
  EXPECT_EQ(g.notice, (zvcontrols::ControlRect{46, 34, 24, 24}));
  EXPECT_EQ(g.title, (zvcontrols::ControlRect{0, 5, 70, 15}));
}

TEST(ToolBarItemGeometryTest, TitleFontShrinksOnlyWhenTooWide) {
  // A title exactly as wide as the item still fits.
  EXPECT_DOUBLE_EQ(zvcontrols::ToolBarItemTitleFontSize(70, 70), 12);
  EXPECT_DOUBLE_EQ(zvcontrols::ToolBarItemTitleFontSize(70.5, 70), 11.6);
}

TEST(BadgeTest, TextSizeAndPlace) {
  const zvcontrols::ControlRect notice{46, 34, 24, 24};
  const struct {
    int64_t count;
    bool visible;
    const char* text;
    double size;
    // The rows straddle both limits: 9 to 10 shrinks the font and moves the text, 99 to 100 caps
    // the text.
    zvcontrols::ControlRect rect;
  } cases[] = {
      {-3, false, "", 0, {}},
      {0, false, "", 0, {}},
      {5, true, "5", 14, {46, 41, 24, 16}},
      {9, true, "9", 14, {46, 41, 24, 16}},
      {10, true, "10", 12, {46, 40, 24, 14}},
      {42, true, "42", 12, {46, 40, 24, 14}},
      {99, true, "99", 12, {46, 40, 24, 14}},
      {100, true, "99+", 12, {46, 40, 24, 14}},
      {INT64_MAX, true, "99+", 12, {46, 40, 24, 14}},
  };
  for (const auto& c : cases) {
    const zvcontrols::BadgeLook look = zvcontrols::BadgeLookFor(c.count, notice);
    EXPECT_EQ(look.visible, c.visible) << c.count;
    EXPECT_EQ(look.text, c.text) << c.count;
    EXPECT_DOUBLE_EQ(look.font_size, c.size) << c.count;
    EXPECT_EQ(look.text_rect, c.rect) << c.count;
  }
}

// States are 0 disabled, 1 normal, 2 hot and 3 pressed. Only a release from 3 with click count 1
// notifies, and a disabled item leaves 0 only by being enabled.
TEST(ToolBarItemRulesTest, StateTable) {
  enum Event { kDown, kUp1, kUp2, kEnter, kExit, kEnable, kDisable, kReset };
  const struct {
    int32_t from;
    Event event;
    int32_t to;
    bool notify;
  } cases[] = {
      {1, kDown, 3, false},  {2, kDown, 3, false},  {3, kDown, 3, false},  {0, kDown, 0, false},
      {3, kUp1, 1, true},    {3, kUp2, 1, false},   {1, kUp1, 1, false},   {0, kUp1, 0, false},
      {1, kEnter, 2, false}, {3, kEnter, 2, false}, {0, kEnter, 0, false}, {2, kExit, 1, false},
      {3, kExit, 1, false},  {0, kExit, 0, false},  {2, kDisable, 0, false}, {0, kEnable, 1, false},
      {3, kReset, 1, false},
  };
  for (const auto& c : cases) {
    zvcontrols::ToolBarItemRules rules;
    rules.SetState(c.from);
    bool notified = false;
    switch (c.event) {
      case kDown: rules.MouseDown(); break;
      case kUp1: notified = rules.MouseUp(1); break;
      case kUp2: notified = rules.MouseUp(2); break;
      case kEnter: rules.MouseEntered(); break;
      case kExit: rules.MouseExited(); break;
      case kEnable: rules.SetEnable(true); break;
      case kDisable: rules.SetEnable(false); break;
      case kReset: rules.ResetState(); break;
    }
    EXPECT_EQ(rules.state(), c.to) << "from " << c.from << " event " << c.event;
    EXPECT_EQ(notified, c.notify) << "from " << c.from << " event " << c.event;
  }
}

TEST(ToolBarItemRulesTest, DoubleClickNotifiesOnce) {
  zvcontrols::ToolBarItemRules rules;
  int notified = 0;
  rules.MouseDown();
  notified += rules.MouseUp(1);
  rules.MouseDown();
  // The item is pressed again by now, so it is the click count of 2 alone that keeps this release
  // silent.
  notified += rules.MouseUp(2);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(rules.state(), 1);
}

}  // namespace
