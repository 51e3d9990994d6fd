/*
 * Exercises a tab strip's layout, scrolling, selection, closing and removal, along with the
 * listener calls these make. Most cases use the fixture's strip, whose listener turns calls into
 * strings so that their order can be compared as well as their content. Ids start at 1 and follow
 * the order of adding, so until something is removed id n sits at index n - 1. A randomized test
 * at the end mixes the operations on fresh strips and checks general rules after every step
 * instead of fixed positions.
 */
#include "app/ui/controls/button_array_strip.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace zvcontrols {
namespace {

// Records what the owner hears, and answers with what the test sets.
struct Recorder : ButtonArrayStrip::Listener {
  bool allow_change = true, allow_close = true;
  std::vector<std::string> heard;
  bool WillChange(int id) override {
    heard.push_back("will-change " + std::to_string(id));
    return allow_change;
  }
  void DidChange(int new_id, int old_id) override {
    heard.push_back("did-change " + std::to_string(new_id) + " " + std::to_string(old_id));
  }
  bool WillClose(int id) override {
    heard.push_back("will-close " + std::to_string(id));
    return allow_close;
  }
  void DidClose(int id) override { heard.push_back("did-close " + std::to_string(id)); }
  void SelectionLook(int lost, int gained) override {
    heard.push_back("look " + std::to_string(lost) + ">" + std::to_string(gained));
  }
};

class Strip : public ::testing::Test {
 protected:
  void SetUp() override { strip.SetListener(&rec); }
  // Item i gets user data 100 + i and type i % 3; on a fresh strip id 3 is i = 2 and carries user
  // data 102 and type 2.
  void AddTabs(int n, double width) {
    for (int i = 0; i < n; ++i) strip.Add(width, 100 + i, i % 3);
  }
  // Visible ids with their x, left to right.
  std::vector<std::pair<int, double>> Visible() const {
    std::vector<std::pair<int, double>> v;
    for (const TabSlot& s : strip.items())
      if (!s.hidden) v.push_back({s.itemID, s.x});
    return v;
  }
  ButtonArrayStrip strip;
  Recorder rec;
};

TEST_F(Strip, AddingGivesIdsInOrderEdgeToEdgeAndHidesWhatReachesTheEdge) {
  strip.SetSize(400, 30);
  AddTabs(5, 100);
  std::vector<int> ids;
  for (const TabSlot& s : strip.items()) ids.push_back(s.itemID);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  // The fourth would end at 400, the strip's edge: hidden.
  EXPECT_EQ(Visible(), (std::vector<std::pair<int, double>>{{1, 0}, {2, 100}, {3, 200}}));
  EXPECT_EQ(strip.SelectedId(), 0);  // adding selects nothing
  EXPECT_EQ(strip.SelectIndex(), ButtonArrayStrip::kNoSelection);
  EXPECT_TRUE(rec.heard.empty());

  ButtonArrayStrip padded;
  padded.SetSize(400, 30);
  // The second item starts at 7 + 50 + 5 = 62: left padding, first width, gap. The height is what
  // both vertical paddings leave of 30, so 30 - 2 - 4 = 24, and y is the fourth argument.
  padded.ReloadLayout(7, 2, 3, 4, 5);
  padded.Add(50);
  padded.Add(50);
  EXPECT_EQ(padded.items()[0].x, 7);
  EXPECT_EQ(padded.items()[1].x, 62);
  EXPECT_EQ(padded.items()[0].y, 4);
  EXPECT_EQ(padded.items()[0].height, 24);
}

// Selecting a hidden item lays the strip out from that item to the right, then gives what room is
// left to items on its left. From 6 that shows 6 to 9, the last ending exactly at 400, which
// counts as fitting here, unlike after an add. From 10 nothing lies to the right, so 9, 8 and 7
// fill the remaining 300.
TEST_F(Strip, TenTabsInA400StripKeepTheSelectionAndItsRightNeighboursInView) {
  strip.SetSize(400, 30);
  AddTabs(10, 100);
  ASSERT_TRUE(strip.Change(6));
  EXPECT_EQ(Visible(), (std::vector<std::pair<int, double>>{{6, 0}, {7, 100}, {8, 200}, {9, 300}}));
  ASSERT_TRUE(strip.Change(10));
  EXPECT_EQ(Visible(), (std::vector<std::pair<int, double>>{{7, 0}, {8, 100}, {9, 200}, {10, 300}}));
  EXPECT_EQ(strip.CanChangeRight(), 0);
  EXPECT_FALSE(strip.ChangeRight());
  EXPECT_EQ(strip.CanChangeLeft(), 9);
  ASSERT_TRUE(strip.Change(1));
  EXPECT_EQ(Visible(), (std::vector<std::pair<int, double>>{{1, 0}, {2, 100}, {3, 200}, {4, 300}}));
  EXPECT_EQ(strip.CanChangeLeft(), 0);
  // Stepping left through hidden items brings each into view.
  strip.Change(8);
  strip.ChangeLeft();
  strip.ChangeLeft();
  EXPECT_EQ(strip.SelectedId(), 6);
  EXPECT_EQ(Visible().front(), (std::pair<int, double>{6, 0}));
}

TEST_F(Strip, AWiderStripShowsRightNeighboursFirstThenLeftOnes) {
  strip.SetSize(400, 30);
  AddTabs(10, 100);
  strip.Change(8);
  EXPECT_EQ(Visible().front().first, 7);  // 7 8 9 10
  strip.SetSize(250, 30);
  EXPECT_EQ(Visible(), (std::vector<std::pair<int, double>>{{8, 0}, {9, 100}}));
  // 8 to 10 take 300; the other 400 hold 7, 6, 5 and 4, and the row ends exactly at 700.
  strip.SetSize(700, 30);
  EXPECT_EQ(Visible(), (std::vector<std::pair<int, double>>{
                           {4, 0}, {5, 100}, {6, 200}, {7, 300}, {8, 400}, {9, 500}, {10, 600}}));
}

TEST_F(Strip, ANarrowStripHidesOnlyTheSelectionAndItReturnsWhenItFits) {
  strip.SetSize(400, 30);
  strip.ReloadLayout(10, -1, 10, -1, -1);
  AddTabs(3, 100);
  strip.Change(2);
  const auto before = Visible();
  strip.SetSize(110, 30);  // 10 + 100 + 10 > 110
  EXPECT_TRUE(strip.Find(2)->hidden);
  // Narrowing first gives up the outermost item on the left; the pass that
  // finds the selection too wide leaves the rest as it was.
  EXPECT_TRUE(strip.Find(1)->hidden);
  EXPECT_FALSE(strip.Find(3)->hidden);
  strip.SetSize(400, 30);
  EXPECT_FALSE(strip.Find(2)->hidden);
  EXPECT_EQ(Visible().front().second, 10);
}

TEST_F(Strip, ClicksAskTheOwnerAndTheSelectionIsNeverAskedAbout) {
  strip.SetSize(400, 30);
  AddTabs(3, 100);
  strip.Change(1);
  rec.heard.clear();
  EXPECT_FALSE(strip.OnItemClicked(1));
  EXPECT_TRUE(rec.heard.empty());

  rec.allow_change = false;
  // The result tells that the click was on an item other than the selection, not that the
  // selection moved.
  EXPECT_TRUE(strip.OnItemClicked(2));  // refused, still YES
  EXPECT_EQ(strip.SelectedId(), 1);
  EXPECT_EQ(rec.heard, std::vector<std::string>{"will-change 2"});

  rec.allow_change = true;
  rec.heard.clear();
  EXPECT_TRUE(strip.OnItemClicked(2));
  EXPECT_EQ(strip.SelectedId(), 2);
  // The question comes first, then the look, then the report. The look names the lost id before
  // the gained one, while did-change names the new id first.
  EXPECT_EQ(rec.heard, (std::vector<std::string>{"will-change 2", "look 1>2", "did-change 2 1"}));

  // Selecting the selection by program reports it again.
  rec.heard.clear();
  EXPECT_TRUE(strip.Change(2));
  EXPECT_EQ(rec.heard, std::vector<std::string>{"did-change 2 2"});

  // Without a listener a click changes nothing.
  ButtonArrayStrip lonely;
  lonely.SetSize(400, 30);
  lonely.Add(50);
  lonely.Add(50);
  // A missing listener acts like a refusal: the click still returns true but selects nothing, and
  // the close returns false and keeps the item.
  EXPECT_TRUE(lonely.OnItemClicked(2));
  EXPECT_EQ(lonely.SelectedId(), 0);
  EXPECT_FALSE(lonely.OnItemClosed(2));
  EXPECT_EQ(lonely.Count(), 2u);
}

TEST_F(Strip, ClosingReselectsTheLeftNeighbourBeforeReportingTheClose) {
  // Closing 3 passes the selection to 2 on its left; 1 has no left neighbour, so 2 on its right
  // takes over; closing 4 while 2 is selected leaves the selection alone.
  struct Case {
    int selected, closed, then_selected;
  } cases[] = {{3, 3, 2}, {1, 1, 2}, {5, 5, 4}, {2, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed);
    ButtonArrayStrip s;
    Recorder r;
    s.SetListener(&r);
    s.SetSize(1000, 30);
    for (int i = 0; i < 5; ++i) s.Add(100);
    s.Change(c.selected);
    r.heard.clear();
    EXPECT_TRUE(s.OnItemClosed(c.closed));
    EXPECT_EQ(s.SelectedId(), c.then_selected);
    EXPECT_EQ(s.Count(), 4u);
    EXPECT_EQ(r.heard.front(), "will-close " + std::to_string(c.closed));
    EXPECT_EQ(r.heard.back(), "did-close " + std::to_string(c.closed));
    // The new selection is reported while did-close is still to come: the first case ends with
    // "did-change 2 3" and then "did-close 3".
    if (c.selected == c.closed) {
      EXPECT_EQ(r.heard[r.heard.size() - 2],
                "did-change " + std::to_string(c.then_selected) + " " + std::to_string(c.closed));
    }
  }
  rec.allow_close = false;
  strip.SetSize(400, 30);
  AddTabs(2, 50);
  EXPECT_FALSE(strip.OnItemClosed(1));
  EXPECT_EQ(strip.Count(), 2u);
}

// Removal picks a neighbour even though no selection was lost, so a strip with nothing selected
// ends up with one. Without a left neighbour it is the right one: removing 1 of 2 selects 2.
TEST_F(Strip, RemovingWithNothingSelectedSelectsTheLeftNeighbour) {
  strip.SetSize(1000, 30);
  AddTabs(4, 100);
  strip.RemoveById(3);
  EXPECT_EQ(strip.SelectedId(), 2);
  ButtonArrayStrip s;
  s.SetSize(1000, 30);
  s.Add(10);
  s.Add(10);
  s.RemoveById(1);
  EXPECT_EQ(s.SelectedId(), 2);
}

// After the last item goes, SelectedId and Find still return it although Count is 0, so a nonzero
// SelectedId does not prove that the item is in the list. SelectIndex tells the two apart and must
// be checked before it is used as an index.
TEST_F(Strip, RemovingTheOnlyItemKeepsItAsTheHiddenSelection) {
  strip.SetSize(400, 30);
  AddTabs(1, 100);
  strip.Change(1);
  strip.RemoveById(1);
  EXPECT_EQ(strip.Count(), 0u);
  EXPECT_EQ(strip.SelectedId(), 1);
  ASSERT_NE(strip.Find(1), nullptr);
  EXPECT_TRUE(strip.Find(1)->hidden);
  EXPECT_EQ(strip.SelectIndex(), ButtonArrayStrip::kNoSelection);
  EXPECT_EQ(strip.CanChangeLeft(), 0);
  EXPECT_EQ(strip.CanChangeRight(), 0);
  // Removing from the empty strip, or an unknown id, does nothing.
  strip.RemoveById(1);
  strip.RemoveById(77);
  // The removed item cannot be brought back by program.
  EXPECT_FALSE(strip.Change(1));
  // A new item gets a new id, never the old one.
  EXPECT_EQ(strip.Add(100), 2);
  EXPECT_TRUE(strip.Change(2));
  EXPECT_EQ(strip.Find(1), nullptr);
}

TEST_F(Strip, RemovingByUserDataTakesTheFirstMatchAndAnUnselectedOneKeepsTheSelection) {
  strip.SetSize(1000, 30);
  strip.Add(100, 7);
  strip.Add(100, 8);
  strip.Add(100, 7);
  strip.Change(3);
  strip.RemoveByUserData(7);
  EXPECT_EQ(strip.Count(), 2u);
  EXPECT_EQ(strip.items()[0].itemID, 2);
  EXPECT_EQ(strip.SelectedId(), 3);  // the selection was not the one removed
  EXPECT_EQ(strip.FindByUserData(7), 3);
  EXPECT_TRUE(strip.ChangeByUserData(8));
  EXPECT_FALSE(strip.ChangeByUserData(99));
}

TEST_F(Strip, WidthsAndWindowStateBlocks) {
  strip.SetSize(300, 30);
  strip.ReloadLayout(3, -1, 4, -1, 5);
  strip.Add(100.9, 11, 1);
  strip.Add(100.9, 12, 2);
  strip.Add(100.9, 13, 3);
  // 3 + (100 + 5) * 3 + 4, each partial sum truncated.
  EXPECT_EQ(strip.AllItemWidth(), 322u);
  // Three items need 322 and the strip is 300 wide, so item 1 drops out of view and 3 + 105 + 105
  // + 4 = 217 stay on show. The blocks below still cover all three.
  strip.Change(3);
  EXPECT_EQ(strip.SelectedType(), 3);
  std::vector<TabDataBlock> blocks;
  EXPECT_EQ(strip.DataBlocks(blocks), 2);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].pos, 1);
  EXPECT_EQ(blocks[1].dataType, 2);
  EXPECT_EQ(blocks[1].dataID, 12);
  EXPECT_EQ(strip.AllShowingItemWidth(), 3 + 105 + 105 + 4);

  ButtonArrayStrip empty;
  std::vector<TabDataBlock> none;
  EXPECT_EQ(empty.DataBlocks(none), 0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(empty.AllItemWidth(), 0u);
}

TEST_F(Strip, BadSizesAndPaddingsHaveADefinedResult) {
  strip.SetSize(-50, -3);
  EXPECT_EQ(strip.width(), 0);
  const int id = strip.Add(-20);
  EXPECT_EQ(strip.Find(id)->width, 0);
  EXPECT_TRUE(strip.Find(id)->hidden);
  strip.ReloadLayout(-5, -1, -9, -1, -2);  // negatives keep the values
  EXPECT_EQ(strip.paddingLeft(), 0);
  EXPECT_EQ(strip.spaceWidth(), 0);
  EXPECT_TRUE(strip.Change(id));
  strip.SetSize(100, 30);
  EXPECT_FALSE(strip.Find(id)->hidden);
}

// Random adds, removals, clicks, closes, selections, resizes and padding
// changes; after each the strip's promises hold.
TEST(StripInvariants, RandomLayoutsKeepTheirPromises) {
  // A fixed seed repeats the same run with the same standard library, so the round and op in a
  // failure message can be replayed.
  std::mt19937 rng(61);
  for (int round = 0; round < 200; ++round) {
    ButtonArrayStrip strip;
    Recorder rec;
    strip.SetListener(&rec);
    strip.SetSize(std::uniform_int_distribution<int>(0, 800)(rng), 30);
    std::set<int> ever;
    int last = 0;
    for (int op = 0; op < 60; ++op) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      auto any_id = [&]() {
        // 0 is no item's id, so the calls below also get an unknown id when the strip is empty. It
        // also keeps Count() - 1 from wrapping round to a huge upper bound.
        return strip.Count() == 0 ? 0
                                  : strip.items()[std::uniform_int_distribution<size_t>(0, strip.Count() - 1)(rng)]
                                        .itemID;
      };
      rec.allow_change = rng() % 4 != 0;
      rec.allow_close = rng() % 4 != 0;
      switch (kind) {
        case 0:
        case 1:
        case 2: {
          const int id = strip.Add(std::uniform_real_distribution<double>(-10, 250)(rng));
          ASSERT_GT(id, last);  // increasing, so never reused
          ASSERT_TRUE(ever.insert(id).second);
          last = id;
          break;
        }
        case 3: strip.RemoveById(any_id()); break;
        case 4: {  // the user clicks only what is on show
          const int id = any_id();
          if (id != 0 && !strip.Find(id)->hidden) strip.OnItemClicked(id);
          break;
        }
        case 5: strip.OnItemClosed(any_id()); break;
        case 6: strip.Change(any_id()); break;
        case 7: strip.SetSize(std::uniform_int_distribution<int>(0, 800)(rng), 30); break;
        case 8:
          strip.ReloadLayout(std::uniform_int_distribution<int>(-1, 20)(rng), -1,
                             std::uniform_int_distribution<int>(-1, 20)(rng), -1,
                             std::uniform_int_distribution<int>(-1, 12)(rng));
          break;
        case 9: strip.Step(rng() % 2 ? 1 : -1); break;
      }
      std::set<int> ids;
      std::vector<std::pair<double, double>> spans;
      for (const TabSlot& s : strip.items()) {
        ASSERT_TRUE(ids.insert(s.itemID).second) << "duplicate id " << s.itemID;
        // The width is cut to whole points, as in the width sums. With no gap, an item of 100.9 at
        // 0 can be followed by one at 100, which the raw width would report as an overlap.
        if (!s.hidden) spans.push_back({s.x, s.x + static_cast<int64_t>(s.width)});
      }
      for (size_t i = 1; i < spans.size(); ++i)
        ASSERT_LE(spans[i - 1].second, spans[i].first) << "visible items overlap, round " << round;
      // Asked by index, since a removed last item can stay the selection without a place in
      // items().
      if (strip.SelectIndex() != ButtonArrayStrip::kNoSelection) {
        const TabSlot& sel = strip.items()[strip.SelectIndex()];
        const bool fits = strip.paddingLeft() + static_cast<int64_t>(sel.width) + strip.paddingRight() <=
                          static_cast<int64_t>(strip.width());
        // A click leaves the layout alone: the clicked item was on show.
        if (fits && kind != 0 && kind != 1 && kind != 2) {
          ASSERT_FALSE(sel.hidden) << "selection hidden though it fits, round " << round << " op " << op;
          ASSERT_LE(sel.x + static_cast<int64_t>(sel.width), strip.width());
        }
      }
    }
  }
}

}  // namespace
}  // namespace zvcontrols
