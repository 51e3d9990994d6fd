/*
 * Runs the tab bar widget against a real tab bar controller on offscreen Qt. Tests add and select
 * tabs through the controller and read the outcome from the widget's geometry, pixels and
 * tooltips, or click the widget and read the outcome from the controller. Both sides share the
 * controller's tabs and selection, and a button is found by the id that adding its tab returned.
 */
#include "app/ui/meeting/dataarea/data_area_widgets.h"

#include <QTest>
#include <QToolButton>

#include "app/ui/controls/tests/hostile_texts.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvmeeting {
namespace {

class TabBarWidgetTest : public ::testing::Test {
 protected:
  // Runs once before the first test, because a QWidget needs an application object and a process
  // can have only one.
  static void SetUpTestSuite() { qt_test::StartOffscreenQt("dataarea_widgets"); }
  void SetUp() override {
    widget_ = std::make_unique<DataTabBarWidget>(&bar_);
    // Leaves 500 pixels beyond four button widths, enough for three tabs of 140.
    widget_->resize(4 * DataTabBarWidget::kButtonWidth + 500, 32);
    widget_->show();
  }
  // grab() renders the widget itself, so the point is in the widget's own coordinates.
  QColor Pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

  bool right_ = false;
  // right_ stays false in these tests; the data right arrives through OnUserDataState. The widget
  // is declared after the bar it points to, so it is destroyed first.
  DVNZVViewMeetingDataTabBarCtrl bar_{nullptr, [this] { return right_; }};
  std::unique_ptr<DataTabBarWidget> widget_;
};

TEST_F(TabBarWidgetTest, TabsAreLaidOutAndTheSelectedOneLooksSelected) {
  const uint64_t a = bar_.addBUttonItem("Alpha board", kDataTypeWhiteBoard);
  const uint64_t b = bar_.addBUttonItem("Beta", kDataTypeVote);
  bar_.selectItem(b);
  ZVTabBarItemButton* ta = widget_->tabButton(a);
  ZVTabBarItemButton* tb = widget_->tabButton(b);
  ASSERT_TRUE(ta && tb);
  EXPECT_EQ(ta->size(), QSize(140, 32));
  EXPECT_EQ(tb->pos().x() - ta->pos().x(), 140);
  // The title starts 5 pixels after the close button, 10 + 16 + 5 = 31, and ends 5 before the
  // tab's edge, 31 + 104 = 135 of 140.
  EXPECT_EQ(ta->titleRect(), QRect(31, 8, 104, 16));
  EXPECT_EQ(ta->closeRect(), QRect(10, 8, 16, 16));
  // At y 3 the point is above both the title and the close button, which start at y 8, so it shows
  // plain background.
  EXPECT_EQ(Pixel(tb, {120, 3}), QColor::fromRgba(DataTabBarWidget::kSelectedColor));
  EXPECT_EQ(Pixel(ta, {120, 3}), QColor::fromRgba(DataTabBarWidget::kNormalColor));
  EXPECT_EQ(zvtests::ShownFor(ta->toolTip()).text, "Alpha board");
}

// Tabs carry document names, their uploaders' text: the tooltip, which Qt
// reads as HTML when it looks like it, shows the name and loads nothing.
TEST_F(TabBarWidgetTest, ATabsTooltipShowsItsDocumentsNameAsText) {
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    const uint64_t id = bar_.addBUttonItem(h.utf8, kDataTypeWhiteBoard);
    ZVTabBarItemButton* tab = widget_->tabButton(id);
    ASSERT_NE(tab, nullptr);
    const auto tip = zvtests::ShownFor(tab->toolTip());
    EXPECT_EQ(tip.text, h.plain);
    EXPECT_EQ(tip.resource_loads, 0);
  }
}

TEST_F(TabBarWidgetTest, TheCloseButtonWorksOnlyWithTheDataRight) {
  const uint64_t a = bar_.addBUttonItem("A", kDataTypeWhiteBoard);
  bar_.addBUttonItem("B", kDataTypeWhiteBoard);
  // A QPointer turns null if closing the tab deletes the button, where a plain pointer would
  // dangle.
  QPointer<ZVTabBarItemButton> ta = widget_->tabButton(a);
  QTest::mouseClick(ta, Qt::LeftButton, {}, ta->closeRect().center());
  EXPECT_NE(bar_.tab(a), nullptr) << "no right: the tab stays";
  // The refused click does not select the tab either, and adding tabs has selected none.
  EXPECT_EQ(bar_.getSelectedItemID(), DVNZVViewMeetingDataTabBarCtrl::kNoSelection);
  bar_.OnUserDataState(1, kDataStateHeld);
  QTest::mouseClick(ta, Qt::LeftButton, {}, ta->closeRect().center());
  EXPECT_EQ(bar_.tab(a), nullptr);
  EXPECT_EQ(bar_.tabIds().size(), 1u);
}

TEST_F(TabBarWidgetTest, ClicksSelectAndArrowsFollow) {
  const uint64_t a = bar_.addBUttonItem("A", kDataTypeWhiteBoard);
  const uint64_t b = bar_.addBUttonItem("B", kDataTypeWhiteBoard);
  // x 100 lies in the title, which spans 31 to 134, and clear of the close button at 10 to 25.
  QTest::mouseClick(widget_->tabButton(b), Qt::LeftButton, {}, QPoint(100, 16));
  EXPECT_EQ(bar_.getSelectedItemID(), b);
  // B is the last of two tabs, so only the left arrow has somewhere to go; after moving to A it is
  // the reverse.
  EXPECT_TRUE(widget_->goLeft()->isEnabled());
  EXPECT_FALSE(widget_->goRight()->isEnabled());
  QTest::mouseClick(widget_->goLeft(), Qt::LeftButton);
  EXPECT_EQ(bar_.getSelectedItemID(), a);
  EXPECT_FALSE(widget_->goLeft()->isEnabled());
  EXPECT_TRUE(widget_->goRight()->isEnabled());
  EXPECT_FALSE(widget_->exitFullScreen()->isVisible());
  EXPECT_TRUE(widget_->fullScreen()->isVisible());
}

TEST_F(TabBarWidgetTest, TabsThatDoNotFitAreHiddenAroundTheSelection) {
  // Five tabs need 700 pixels, but only 300 remain beyond the buttons, where two fit.
  widget_->resize(4 * DataTabBarWidget::kButtonWidth + 300, 32);
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(bar_.addBUttonItem("T" + std::to_string(i), kDataTypeVote));
  bar_.selectItem(ids[4]);
  EXPECT_TRUE(widget_->tabButton(ids[4])->isVisible());
  EXPECT_FALSE(widget_->tabButton(ids[0])->isVisible());
  const QRect strip = widget_->stripRect();
  // QRect::right() is x + width - 1, so a tab of 140 at x 160 gives 299 and still fits a strip of
  // 300.
  EXPECT_LE(widget_->tabButton(ids[4])->geometry().right(), strip.width());
}

}  // namespace
}  // namespace zvmeeting
