/*
 * Drives a strip of tabs through real mouse and key events and checks which tabs are on show,
 * which is selected and what the delegate hears. The fixture fills a 400-point bar with six
 * recording tabs. A press on a tab goes through its item delegate to the bar, which consults the
 * owner and then calls back into the tabs' state hooks. Tests clear the owner's log just before
 * the step under study, so the expected lists hold that step's calls alone.
 */
#include "app/ui/controls/zv_button_array_bar.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

// A tab as the windows make them: grey, white when selected; a click on its
// right 10 points closes it, elsewhere selects it.
class Tab : public ZVWidgetButtonArrayItem {
 public:
  // Six such tabs of width 100 need 600 points, so a 400-point bar must hide two of them.
  explicit Tab(int width) { resize(width, 30); }
  std::vector<std::string> looks;
  // Codes in the order they arrived, so a broadcast delivered twice would show up as an extra
  // entry.
  std::vector<int64_t> operations;
  void onNormalState() override {
    looks.push_back("normal");
    selected_ = false;
    update();
  }
  void onChangedState() override {
    looks.push_back("selected");
    selected_ = true;
    update();
  }
  void customOperate(int64_t code) override { operations.push_back(code); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), selected_ ? Qt::white : Qt::gray); }
  void mousePressEvent(QMouseEvent* event) override {
    // A disabled tab, or one with no item delegate, swallows the press without telling anyone.
    if (!enable() || !delegate_Item()) return;
    // For a tab 100 wide the close zone starts at x 90: the tests click at 95 to close and at 20
    // to select.
    if (event->position().x() >= width() - 10)
      delegate_Item()->onItemClosed(this);
    else
      delegate_Item()->onItemClicked(this);
  }

 private:
  bool selected_ = false;
};

struct Owner : ZVWidghtButtonArrayBarDelegate {
  // The answer given to both will-questions; a test sets it to false to veto a change.
  bool allow = true;
  std::vector<std::string> heard;
  // The question is logged before it is answered, so a refused change still leaves its will-change
  // entry.
  bool onTabItemWillChanged(ZVWidgetButtonArrayItem* item) override {
    heard.push_back("will-change " + std::to_string(item->itemID()));
    return allow;
  }
  // The new id comes first: "did-change 2 1" means a move from item 1 to item 2.
  void onTabItemDidChanged(int64_t new_id, int64_t old_id) override {
    heard.push_back("did-change " + std::to_string(new_id) + " " + std::to_string(old_id));
  }
  bool onTabItemWillClosed(ZVWidgetButtonArrayItem* item) override {
    heard.push_back("will-close " + std::to_string(item->itemID()));
    return allow;
  }
  void onTabItemDidClosed(int64_t id) override { heard.push_back("did-close " + std::to_string(id)); }
};

class TabBar : public ::testing::Test {
 protected:
  // Qt has to be running before the first widget is built. The owner is declared ahead of the bar,
  // so it is destroyed after it and the bar's delegate pointer stays valid throughout.
  void SetUp() override {
    controls_test::StartOffscreenQt();
    bar = std::make_unique<ZVWidgetButtonArrayBar>();
    bar->resize(400, 30);
    bar->setDelegate_TabBar(&owner);
    // Gives tab i the item id i + 1, user data 500 + i and data type i, so a mix-up between index,
    // id and user data fails a test.
    for (int i = 0; i < 6; ++i) {
      tabs.push_back(new Tab(100));
      tabs.back()->setUserData(500 + i);
      tabs.back()->setDataType(i);
      EXPECT_TRUE(bar->addButtonItem(tabs.back()));
    }
  }
  Owner owner;
  std::unique_ptr<ZVWidgetButtonArrayBar> bar;
  std::vector<Tab*> tabs;
};

TEST_F(TabBar, ItemsSitWhereTheRulesPutThemAndHiddenOnesAreHidden) {
  bar->show();
  EXPECT_EQ(tabs[0]->itemID(), 1);
  EXPECT_EQ(tabs[0]->geometry(), QRect(0, 0, 100, 30));
  EXPECT_EQ(tabs[2]->geometry(), QRect(200, 0, 100, 30));
  EXPECT_FALSE(tabs[3]->isVisible());
  EXPECT_FALSE(bar->addButtonItem(tabs[0]));  // twice: refused, no new id
  EXPECT_EQ(tabs[0]->itemID(), 1);
  EXPECT_EQ(bar->getItemsCount(), 6);

  // Selecting the fifth tab gives it and the sixth 200 points; the 200 left over go to the two
  // tabs before them, which puts the fifth at x 200.
  ASSERT_TRUE(bar->changeButtonItem(tabs[4]));
  EXPECT_EQ(tabs[4]->looks, std::vector<std::string>{"selected"});
  EXPECT_EQ(tabs[4]->geometry().x(), 200);  // 3 4 5 6 on show: right neighbours first
  EXPECT_TRUE(tabs[2]->isVisible());
  EXPECT_TRUE(tabs[5]->isVisible());
  EXPECT_FALSE(tabs[0]->isVisible());
  EXPECT_EQ(bar->canChangeLeft(), tabs[3]);
  EXPECT_EQ(bar->canChangeRight(), tabs[5]);
  // The index counts from 0, so it is 4 here while the item's id is 5.
  EXPECT_EQ(bar->selectIndex(), 4);
  EXPECT_EQ(bar->selectedItemType(), 4);
  EXPECT_EQ(bar->findItemByUserData(502), tabs[2]);
  EXPECT_EQ(bar->getLastItem(), tabs[5]);
}

TEST_F(TabBar, AClickSelectsAndAskedTwiceIsNotAskedAtAll) {
  bar->show();
  bar->changeButtonItem(tabs[0]);
  owner.heard.clear();
  QTest::mouseClick(tabs[1], Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(bar->getSelectItem(), tabs[1]);
  // The owner is asked first and told afterwards; the order of the two entries is part of the
  // check.
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"will-change 2", "did-change 2 1"}));
  EXPECT_EQ(tabs[0]->looks.back(), "normal");
  const QImage shot = controls_test::Grab(*bar);
  EXPECT_TRUE(controls_test::Near(shot.pixel(150, 15), 255, 255, 255, 0));
  // Qt::gray is (160, 160, 164), the colour an unselected tab fills itself with.
  EXPECT_TRUE(controls_test::Near(shot.pixel(50, 15), 160, 160, 164, 8));
  owner.heard.clear();
  // Clicking the tab already selected must not even put the will-change question.
  QTest::mouseClick(tabs[1], Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_TRUE(owner.heard.empty());
}

TEST_F(TabBar, ClosingTheSelectionSelectsItsLeftNeighbourFirst) {
  bar->show();
  bar->changeButtonItem(tabs[2]);
  owner.heard.clear();
  QTest::mouseClick(tabs[2], Qt::LeftButton, {}, QPoint(95, 10));
  // Only the closing is put to the owner: the move to the left neighbour arrives as a did-change
  // with no will-change, and before did-close.
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"will-close 3", "did-change 2 3", "did-close 3"}));
  EXPECT_EQ(bar->getSelectItem(), tabs[1]);
  EXPECT_FALSE(tabs[2]->isVisible());
  EXPECT_EQ(tabs[2]->parent(), bar.get());  // stays a hidden child
  EXPECT_EQ(bar->getItemsCount(), 5);
}

TEST_F(TabBar, KeysStepTheSelectionAsClicksWouldAndAFocusRingShowsIt) {
  bar->show();
  bar->activateWindow();
  bar->setFocus();
  // Focus arrives through the event loop, so the test waits for it; without it the bar would draw
  // no ring.
  ASSERT_TRUE(controls_test::SpinUntil([&] { return bar->hasFocus(); }));
  bar->changeButtonItem(tabs[0]);
  owner.heard.clear();
  QTest::keyClick(bar.get(), Qt::Key_Right);
  EXPECT_EQ(bar->getSelectItem(), tabs[1]);
  EXPECT_EQ(owner.heard.front(), "will-change 2");
  QImage shot = controls_test::Grab(*bar);
  // Right neighbours first: the second tab now leads the strip.
  ASSERT_EQ(tabs[1]->x(), 0);
  // x 1 lies on the left edge of the tab at 0, and x 101 on that of the next tab, which must show
  // no ring.
  EXPECT_TRUE(controls_test::Near(shot.pixel(1, 15), 0x23, 0x91, 0xe5, 10));  // ring on the selected tab
  EXPECT_FALSE(controls_test::Near(shot.pixel(101, 15), 0x23, 0x91, 0xe5, 10));
  owner.allow = false;
  QTest::keyClick(bar.get(), Qt::Key_Right);
  EXPECT_EQ(bar->getSelectItem(), tabs[1]);  // refused
  owner.allow = true;
  // Four presses go from the second tab to the sixth; the other two find no right neighbour and
  // leave the selection there.
  for (int i = 0; i < 6; ++i) QTest::keyClick(bar.get(), Qt::Key_Right);
  EXPECT_EQ(bar->getSelectItem(), tabs[5]);
  EXPECT_TRUE(tabs[5]->isVisible());
  bar->clearFocus();
  // The selection is unchanged here, so the missing ring comes from the lost focus alone.
  shot = controls_test::Grab(*bar);
  EXPECT_FALSE(controls_test::Near(shot.pixel(tabs[5]->x() + 1, 15), 0x23, 0x91, 0xe5, 10));
}

TEST_F(TabBar, BroadcastsReachEveryItemInOrder) {
  bar->setEnable(false);
  bar->loopOperateItems(9);
  for (Tab* tab : tabs) {
    EXPECT_FALSE(tab->enable());
    EXPECT_EQ(tab->operations, std::vector<int64_t>{9});
  }
  std::vector<TabDataBlock> blocks;
  // The bar is still disabled, yet the program can change the selection.
  bar->changeButtonItem(tabs[3]);
  // Fills the list with a block for each tab and returns the selected one's position, counted from
  // 0; a block's dataID is the tab's user data, 505 for the last.
  EXPECT_EQ(bar->getTabAreaDataBlockListAndSelectItemPos(blocks), 3);
  EXPECT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[5].dataID, 505);
}

TEST_F(TabBar, ResizingTheBarRelaysOut) {
  bar->show();
  bar->changeButtonItem(tabs[1]);
  // From the selected tab on, two tabs take 200 points, and the remaining 50 cannot hold a third.
  bar->resize(250, 30);
  EXPECT_TRUE(tabs[1]->isVisible());
  EXPECT_TRUE(tabs[2]->isVisible());
  EXPECT_FALSE(tabs[3]->isVisible());
  bar->resize(600, 30);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(tabs[static_cast<size_t>(i)]->isVisible()) << i;
  // The selected tab and its right neighbours need 500 of the 600 points, so the first tab fits on
  // the left again and the last starts at 500.
  EXPECT_EQ(tabs[5]->geometry(), QRect(500, 0, 100, 30));
}

TEST_F(TabBar, RemovingTheOnlyTabLeavesAnEmptyStrip) {
  // A separate bar with no delegate set, so selecting and removing must also work with no owner to
  // ask.
  ZVWidgetButtonArrayBar single;
  single.resize(200, 30);
  auto* tab = new Tab(80);
  single.addButtonItem(tab);
  single.changeButtonItem(tab);
  single.removeButtonItemByID(tab->itemID());
  EXPECT_EQ(single.getItemsCount(), 0);
  EXPECT_EQ(single.getSelectItem(), tab);
  EXPECT_FALSE(tab->isVisible());
  // INT64_MAX stands for "not in the list": the selected pointer still names the removed tab, but
  // no position matches it.
  EXPECT_EQ(single.selectIndex(), INT64_MAX);
  EXPECT_FALSE(single.changeButtonItem(tab));
  EXPECT_FALSE(single.changeLeftItem());
  EXPECT_FALSE(single.changeButtonItem(nullptr));
  EXPECT_FALSE(single.addButtonItem(nullptr));
  // A removed tab may be added again, as a new item.
  EXPECT_TRUE(single.addButtonItem(tab));
  // Ids are not handed out again within a bar: the first adding used 1, so the same tab now gets
  // 2.
  EXPECT_EQ(tab->itemID(), 2);
}

}  // namespace
}  // namespace zvcontrols
