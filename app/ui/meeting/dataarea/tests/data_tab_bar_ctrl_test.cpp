/*
 * Exercises the meeting data area's tab bar from outside: tab geometry, id assignment, selection
 * and its delegate reports, arrows, closing, full screen and the remembered whiteboard. The
 * fixture joins one real bar to a frame that hands out a settable window state and a delegate that
 * logs what it is told. Each fixture test drives the bar through its public calls, then reads
 * those logs or the bar's own state. AddThree yields ids 1 to 3 and selects none of them, so a
 * test that needs a selection must make one first.
 */
#include "app/ui/meeting/dataarea/data_tab_bar_ctrl.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvmeeting {
namespace {

// Both Will callbacks return true, so the outcome of a test depends on the bar alone. Closes are
// logged in the Will callback, so an entry means that the bar got as far as asking.
class RecordingDelegate : public ZVViewMeetingDataTabbarDelegate {
 public:
  bool onTabBarItemWillChanged(int64_t, bool) override { return true; }
  void onTabBarItemDidChanged(int64_t id, bool state) override { changes.push_back({id, state}); }
  bool onTabBarItemWillClosed(int64_t id) override {
    closes.push_back(id);
    return true;
  }
  void onTabBarItemDidClosed(int64_t) override {}
  std::vector<std::pair<int64_t, bool>> changes;
  std::vector<int64_t> closes;
};

// States sent by the bar are only collected and never copied into state. A test that wants the
// frame to be in full screen must therefore set state itself.
class StateFrame : public DataAreaMainFrame {
 public:
  zvmodels::RoomWndStateObj MainframeWndState() override { return state; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& s) override { sent.push_back(s); }
  void onWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void layoutSetWndState(const zvmodels::RoomWndStateObj&) override {}
  void sheetMsg(const std::string&) override {}
  void showDataAreaAlert(const std::string&, bool) override {}
  void stopVncHost(uint64_t, bool) override {}
  void CloseVote(uint64_t, uint64_t) override {}
  void closeMarkToolWindow() override {}
  zvmodels::RoomWndStateObj state;
  std::vector<zvmodels::RoomWndStateObj> sent;
};

class DataTabBarTest : public ::testing::Test {
 protected:
  DataTabBarTest() { bar_.setDelegate_Tabbar(&delegate_); }
  void AddThree() {
    // The size is read before the tab is added, so a, b and c get user data 100, 101 and 102
    // beside their ids 1, 2 and 3.
    for (const char* t : {"a", "b", "c"}) bar_.addBUttonItemEx(t, 100 + bar_.tabIds().size(), kDataTypeWhiteBoard);
  }
  bool right_ = false;
  StateFrame frame_;
  RecordingDelegate delegate_;
  // Declared last because it takes the address of frame_ and is destroyed first, while the frame
  // and delegate still exist. The lambda reads right_ at each call, so a test can change the right
  // midway.
  DVNZVViewMeetingDataTabBarCtrl bar_{&frame_, [this] { return right_; }};
};

TEST(TabButtonLayoutTest, PartsOfATab) {
  struct Case {
    double w, h;
    TabRect close, title;
  } cases[] = {
      {140, 32, {10, 8, 16, 16}, {31, 8, 104, 16}},
      {140, 33, {10, 8, 16, 16}, {31, 8, 104, 16}},  // halves truncated
      {100, 20, {10, 2, 16, 16}, {31, 2, 64, 16}},
      {10, 10, {10, -3, 16, 16}, {31, -3, -26, 16}},  // too small: toward zero
  };
  for (const Case& c : cases) {
    const TabButtonFrames f = TabButtonLayout(c.w, c.h);
    EXPECT_EQ(f.background, (TabRect{0, 0, c.w, c.h}));
    EXPECT_EQ(f.closeButton, c.close) << c.w << "x" << c.h;
    EXPECT_EQ(f.title, c.title) << c.w << "x" << c.h;
  }
}

TEST_F(DataTabBarTest, IdsCountUpAndAreNeverReused) {
  // The refused add answers 0 and uses up no id, since the next add still gets 1.
  EXPECT_EQ(bar_.addBUttonItem("", kDataTypeVote), 0u) << "an empty title adds nothing";
  EXPECT_EQ(bar_.addBUttonItem("one", kDataTypeVote), 1u);
  EXPECT_EQ(bar_.addBUttonItemEx("two", 42, kDataTypeWhiteBoard), 2u);
  bar_.removeButtonItem(2);
  EXPECT_EQ(bar_.addBUttonItem("three", kDataTypeVote), 3u);
  EXPECT_EQ(bar_.tab(1)->tooltip, "one");
  EXPECT_EQ(bar_.findButtonItemByUserData(42), nullptr);
}

TEST_F(DataTabBarTest, NewTabsAreNotSelectedUntilAutoChange) {
  AddThree();
  EXPECT_EQ(bar_.getSelectedItemID(), DVNZVViewMeetingDataTabBarCtrl::kNoSelection);
  EXPECT_TRUE(delegate_.changes.empty());
  bar_.autoChangeItem();
  EXPECT_EQ(bar_.getSelectedItemID(), 3u);
  // The first selection reports the previous id 0.
  EXPECT_EQ(delegate_.changes, (std::vector<std::pair<int64_t, bool>>{{0, false}, {3, true}}));
  // Cleared so that the next comparison sees only what the reselect reports.
  delegate_.changes.clear();
  bar_.selectItem(3);
  EXPECT_EQ(delegate_.changes, (std::vector<std::pair<int64_t, bool>>{{3, true}})) << "reselect: YES only";
  bar_.autoChangeItem();  // a selection exists: nothing
  EXPECT_EQ(delegate_.changes.size(), 1u);
}

TEST_F(DataTabBarTest, UnknownIdsSelectAndRemoveNothing) {
  AddThree();
  bar_.selectItem(2);
  // Covers the answer of a refused add, an id not handed out yet, and the largest value, whose
  // bits equal -1 as int64_t.
  for (uint64_t id : {uint64_t{0}, uint64_t{99}, ~uint64_t{0}}) {
    bar_.selectItem(id);
    bar_.removeButtonItem(id);
  }
  bar_.selectItemByUserData(-1);
  bar_.removeButtonItemUserData(-1);
  EXPECT_EQ(bar_.getSelectedItemID(), 2u);
  EXPECT_EQ(bar_.tabIds().size(), 3u);
}

TEST_F(DataTabBarTest, ArrowsFollowTheSelection) {
  AddThree();
  bar_.selectItem(2);
  EXPECT_EQ(bar_.buttons().goLeft, 1);
  EXPECT_EQ(bar_.buttons().goRight, 1);
  bar_.onGoLeft();
  EXPECT_EQ(bar_.getSelectedItemID(), 1u);
  EXPECT_EQ(bar_.buttons().goLeft, 0);
  EXPECT_EQ(bar_.buttons().goRight, 1);
  bar_.onGoLeft();  // nowhere to go
  EXPECT_EQ(bar_.getSelectedItemID(), 1u);
  bar_.onGoRight();
  bar_.onGoRight();
  EXPECT_EQ(bar_.getSelectedItemID(), 3u);
  EXPECT_EQ(bar_.buttons().goRight, 0);
  EXPECT_EQ(bar_.buttons().goLeft, 1);
}

TEST_F(DataTabBarTest, TabsCloseOnlyWithTheDataRight) {
  AddThree();
  bar_.selectItem(2);
  bar_.onClosedAction(2);
  EXPECT_TRUE(delegate_.closes.empty()) << "no data right: not closable";
  // right_ is still false here, so the tabs become closable through this notice and not through
  // the callback.
  bar_.OnUserDataState(5, kDataStateHeld);
  for (uint64_t id : bar_.tabIds()) EXPECT_TRUE(bar_.tab(id)->enableClosed);
  bar_.onClosedAction(2);
  EXPECT_EQ(delegate_.closes, (std::vector<int64_t>{2}));
  EXPECT_EQ(bar_.getSelectedItemID(), 1u) << "the left neighbour";
  // Tab 1 has no left neighbour, so the selection moves to the first tab that remains, 3.
  bar_.onClosedAction(1);
  EXPECT_EQ(bar_.getSelectedItemID(), 3u) << "the new first";
  bar_.onClosedAction(3);
  EXPECT_EQ(bar_.buttons().goLeft, 0);
  EXPECT_EQ(bar_.buttons().goRight, 0);
  EXPECT_EQ(bar_.getSelectedItemID(), DVNZVViewMeetingDataTabBarCtrl::kNoSelection);
}

TEST_F(DataTabBarTest, LosingTheRightDisablesClosingAndArrows) {
  AddThree();
  bar_.OnUserDataState(5, kDataStateHeld);
  EXPECT_EQ(bar_.getSelectedItemID(), 3u) << "the right selects the last tab when none is";
  EXPECT_EQ(bar_.buttons().goLeft, 1);
  // Tab 3 still has neighbours on its left, so the arrow goes off because of the lost right and
  // not because of the position.
  bar_.OnUserDataState(5, 1);
  EXPECT_EQ(bar_.buttons().goLeft, 0);
  for (uint64_t id : bar_.tabIds()) EXPECT_FALSE(bar_.tab(id)->enableClosed);
  bar_.onClosedAction(3);
  EXPECT_TRUE(delegate_.closes.empty());
  // A tab made while the right is held is closable at once.
  right_ = true;
  EXPECT_TRUE(bar_.tab(bar_.addBUttonItem("d", kDataTypeVote))->enableClosed);
}

TEST_F(DataTabBarTest, FullScreenButtons) {
  bar_.onEnterFullScreen();
  // Must stop the test on failure, because the next line indexes the first entry.
  ASSERT_EQ(frame_.sent.size(), 1u);
  EXPECT_EQ(frame_.sent[0].fullArea.idSet, (std::vector<int32_t>{1}));
  EXPECT_TRUE(bar_.buttons().fullScreenHidden);
  EXPECT_FALSE(bar_.buttons().exitFullScreenHidden);
  // Something is full screen already: entering changes nothing.
  frame_.state.fullArea.idSet = {2};
  bar_.onEnterFullScreen();
  EXPECT_EQ(frame_.sent.size(), 1u);
  bar_.onExitFullScreen();
  ASSERT_EQ(frame_.sent.size(), 2u);
  EXPECT_TRUE(frame_.sent[1].fullArea.idSet.empty());
  EXPECT_FALSE(bar_.buttons().fullScreenHidden);
  frame_.state.fullArea.idSet.clear();
  bar_.onExitFullScreen();
  EXPECT_EQ(frame_.sent.size(), 2u);
}

TEST_F(DataTabBarTest, SelectLastWhiteboardConsumesTheMemory) {
  AddThree();
  // The memory holds user data, not a tab id: 101 belongs to the second tab, hence the expected id
  // 2.
  bar_.lastSelecteWBItemID = 101;
  bar_.selectLastWBItem();
  EXPECT_EQ(bar_.getSelectedItemID(), 2u);
  EXPECT_EQ(bar_.lastSelecteWBItemID, 0);
}

}  // namespace
}  // namespace zvmeeting
