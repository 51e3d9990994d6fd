// The layout window: which buttons a room offers (and where picture in
// picture moves), the window losing one row, a set-up that happens once even
// for a room with no video, and the states built by a choice.
#include "app/ui/meeting/videowall/layout_set_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvvideowall {
namespace {

// The tests drive the layout window through its three callbacks and read back its buttons, height
// and marked button. The constants are places in the button list, used where a test must name a
// button directly; elsewhere the place is asked for by split count. A choice goes from itemChange
// through the apply callback into a recorded list, and the window's input state stays what the
// test last wrote. A test therefore has to change that state by hand before the next choice.
constexpr size_t k25 = 9, k36 = 10, k49 = 11, k64 = 12, kPInP = 13;

class LayoutSetTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, and the first returns a reference, so a later change to the
  // fixture's state is what the window reads at its next choice.
  DVNZVWndLayoutSetCtrl MakeWindow() {
    return DVNZVWndLayoutSetCtrl({[this]() -> zvmodels::RoomWndStateObj& { return current; },
                                  [this](const zvmodels::RoomWndStateObj& s) {
                                    // The state is copied because the reference is only certain to
                                    // be valid during the callback.
                                    zvmodels::RoomWndStateObj c;
                                    c.copy(s);
                                    applied.push_back(c);
                                  },
                                  [this] { ++closed; }});
  }
  zvmodels::RoomWndStateObj current;
  std::vector<zvmodels::RoomWndStateObj> applied;
  int closed = 0;
};

TEST_F(LayoutSetTest, ButtonsForEachMaximum) {
  struct Case {
    bool publicLogin;
    int64_t count;
    bool hidden25, hidden36up;
    size_t pinpTakes;  // the button whose place picture in picture takes
    int rowsLost;
  };
  // The maximum counts for a public login only: 0 without one hides nothing. A maximum of 20 still
  // offers 25 tiles but none of the larger splits, and 16 removes 25 as well. The last row needs
  // the 64-bit count, since 2^31 would be negative in a signed 32-bit value.
  const Case cases[] = {
      {false, 0, false, false, kPInP, 0}, {true, 64, false, false, kPInP, 0}, {true, 26, false, false, kPInP, 0},
      {true, 20, false, true, k36, 1},    {true, 16, true, true, k25, 1},     {true, 9, true, true, k25, 1},
      {true, 0, true, true, k25, 1},      {true, int64_t{1} << 31, false, false, kPInP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // A window that was never loaded supplies the untouched frames and height to compare with.
    auto full = MakeWindow();
    const auto base = full.items();
    const double baseHeight = full.windowHeight();
    auto w = MakeWindow();
    w.windowDidLoad(c.publicLogin, c.count);
    EXPECT_EQ(w.items()[k25].hidden, c.hidden25);
    EXPECT_EQ(w.items()[k36].hidden, c.hidden36up);
    EXPECT_EQ(w.items()[k49].hidden, c.hidden36up);
    EXPECT_EQ(w.items()[k64].hidden, c.hidden36up);
    EXPECT_FALSE(w.items()[7].hidden) << "12 stays";
    EXPECT_FALSE(w.items()[8].hidden) << "16 stays";
    EXPECT_EQ(w.windowHeight(), baseHeight - c.rowsLost * DVNZVWndLayoutSetCtrl::kItemHeight);
    EXPECT_EQ(w.items()[kPInP].frame.x, base[c.pinpTakes].frame.x);
    // Every shown button lies inside the window.
    for (const auto& item : w.items()) {
      if (item.hidden) continue;
      EXPECT_GE(item.frame.y, 0);
      EXPECT_LE(item.frame.y + item.frame.height, w.windowHeight());
    }
  }
}

TEST_F(LayoutSetTest, NoVideoRoomIsSetUpOnceAndNeverShrinksAgain) {
  auto w = MakeWindow();
  w.windowDidLoad(true, 0);
  const double height = w.windowHeight();
  // If a count of 0 were taken as "not set up yet", each of these openings would cut off another
  // row.
  for (int i = 0; i < 5; ++i) w.onBeforShowWindow(true, 0);
  EXPECT_TRUE(w.itemsSetUp());
  EXPECT_EQ(w.windowHeight(), height);
  w.rebuildUI();
  EXPECT_EQ(w.windowHeight(), height);
}

TEST_F(LayoutSetTest, ChoicesBuildStates) {
  auto w = MakeWindow();
  w.windowDidLoad(false, 0);
  current.layoutMode = 1;
  current.fullArea.idSet = {1};
  w.itemChange(static_cast<size_t>(w.itemForSplit(9)));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].layoutMode, 3);
  EXPECT_EQ(applied[0].splitArea.userData, 9);
  EXPECT_TRUE(applied[0].fullArea.idSet.empty()) << "a new layout mode clears the full area";
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(w.changedItem(), w.itemForSplit(9));

  // The apply callback does not write this state back, so the test sets the next starting point
  // itself.
  current.layoutMode = 3;
  current.splitArea.userData = 4;
  current.fullArea.idSet = {2};
  w.setWndState(current);
  EXPECT_EQ(w.changedItem(), w.itemForSplit(4));
  w.itemChange(static_cast<size_t>(w.itemForSplit(4)));
  EXPECT_EQ(applied.size(), 1u) << "the button in force does nothing";
  w.itemChange(static_cast<size_t>(w.itemForSplit(9)));
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[1].fullArea.idSet, (std::vector<int32_t>{2})) << "same mode keeps the full area";

  struct Mark {
    int32_t mode, split;
    int item;
  };
  // Mode 1 ignores the split, split 3 means a different button in modes 2 and 3, and a split
  // without a button marks none. The last row has to be one of those, because the opening check
  // below starts with nothing marked.
  const Mark marks[] = {{1, 7, 0}, {2, 3, 1}, {2, 16, 8}, {3, 3, 13}, {3, 0, -1}, {3, -4, -1}, {3, 5, -1}};
  for (const Mark& m : marks) {
    zvmodels::RoomWndStateObj s;
    s.layoutMode = m.mode;
    s.splitArea.userData = m.split;
    w.setWndState(s);
    EXPECT_EQ(w.changedItem(), m.item) << m.mode << "/" << m.split;
    int marked = 0;
    for (const auto& item : w.items()) marked += item.b_IsChanged;
    EXPECT_EQ(marked, m.item < 0 ? 0 : 1);
  }
  // Opening with nothing marked marks the current state's button.
  current.layoutMode = 2;
  current.splitArea.userData = 3;
  w.onAfterShowWindow();
  EXPECT_EQ(w.changedItem(), 1);
}

}  // namespace
}  // namespace zvvideowall
