#include "app/ui/controls/tests/solid_icon.h"
#include "app/ui/controls/tool_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QTest>

#include <memory>

#include "app/ui/controls/tests/controls_2_helpers.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace {

using namespace zvcontrols;

using controls_test::Solid;

class CountingDelegate : public ZVWidgetToolBarItemDelegate {
 public:
  bool onToolBarItemChange(ZVWidgetToolBarItem* item) override {
    ++calls;
    last = item;
    return true;
  }
  int calls = 0;
  ZVWidgetToolBarItem* last = nullptr;
};

class ToolBarWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(ToolBarWidgetTest, EightHundredWideBarPlacesItsItems) {
  ZVWidgetToolBar bar;
  bar.resize(100, 58);
  bar.show();
  ZVWidgetToolBarItem* a = bar.addToolBarItem(70, 58);
  ZVWidgetToolBarItem* b = bar.addToolBarItem(70, 58);
  ZVWidgetToolBarSpaceItem* flex = bar.addToolBarItemOfFliexSpace(110, 58);
  ZVWidgetToolBarItem* d = bar.addToolBarItem(70, 58);
  EXPECT_TRUE(flex->bFliex());
  bar.resize(800, 58);
  EXPECT_EQ(bar.fliexSize(), 562);
  EXPECT_EQ(a->geometry(), QRect(4, 0, 70, 58));
  EXPECT_EQ(b->geometry(), QRect(79, 0, 70, 58));
  EXPECT_EQ(flex->geometry(), QRect(154, 0, 562, 58));
  EXPECT_EQ(d->geometry(), QRect(721, 0, 70, 58));
  // A taller bar keeps its items on its bottom edge (the top padding counts
  // from there).
  bar.setPadding(4, 2, 4, 0);
  bar.resize(800, 70);
  EXPECT_EQ(a->geometry(), QRect(4, 10, 70, 58));
}

TEST_F(ToolBarWidgetTest, NegativeFlexibleWidthGivesAnEmptySpace) {
  ZVWidgetToolBar bar;
  ZVWidgetToolBarSpaceItem* flex = bar.addToolBarItemOfFliexSpace(110, 58);
  bar.addToolBarItem(70, 58);
  bar.show();
  bar.resize(40, 58);
  EXPECT_LT(bar.fliexSize(), 0);
  EXPECT_EQ(flex->width(), 0);
}

TEST_F(ToolBarWidgetTest, DegenerateSizesAreDrawnWithoutHarm) {
  ZVWidgetToolBar bar;
  ZVWidgetToolBarItem* negative = bar.addToolBarItem(-70, -58);
  ZVWidgetToolBarItem* empty = bar.addToolBarItem(0, 0);
  EXPECT_EQ(negative->size(), QSize(0, 0));
  negative->setInt_Notice(100);
  negative->setText(QStringLiteral("Title"));
  empty->setInt_Notice(5);
  bar.show();
  bar.resize(0, 0);
  controls_test::RenderAt(&bar);
  controls_test::RenderAt(negative);
  EXPECT_EQ(bar.items().size(), 2u);
}

TEST_F(ToolBarWidgetTest, NewSpaceItemIsPlacedAfterTheLastItem) {
  ZVWidgetToolBar bar;
  bar.resize(400, 58);
  EXPECT_EQ(bar.getNewItemRect(30, 58), QRect(4, 0, 30, 58));
  ZVWidgetToolBarItem* item = bar.addToolBarItem(70, 58);
  item->move(10, 0);
  EXPECT_EQ(bar.getNewItemRect(30, 40), QRect(85, 18, 30, 40));
}

TEST_F(ToolBarWidgetTest, AddAndRemove) {
  ZVWidgetToolBar bar;
  EXPECT_EQ(bar.addItem(nullptr), nullptr);
  ZVWidgetToolBarItem* a = bar.addToolBarItem(70, 58);
  bar.addToolBarItem(70, 58);
  ZVWidgetToolBarSpaceItem stranger;
  EXPECT_EQ(bar.removeToolBarItem(&stranger), -1);
  EXPECT_EQ(bar.removeToolBarItem(nullptr), -1);
  EXPECT_EQ(bar.removeToolBarItem(a), 1);
  EXPECT_EQ(bar.items().size(), 1u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ToolBarWidgetTest, SingleClickNotifiesAndDoubleClickNotifiesOnce) {
  ZVWidgetToolBar bar;
  bar.resize(200, 58);
  ZVWidgetToolBarItem* item = bar.addToolBarItem(70, 58);
  CountingDelegate delegate;
  item->setToolBarItemDelegate(&delegate);
  QTest::mousePress(item, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(item->state(), 3);
  QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(delegate.calls, 1);
  EXPECT_EQ(delegate.last, item);
  EXPECT_EQ(item->state(), 1);
  controls_test::DoubleClick(item, QPoint(30, 30));
  EXPECT_EQ(delegate.calls, 2);
  EXPECT_EQ(item->state(), 1);
}

TEST_F(ToolBarWidgetTest, DisabledItemIgnoresClicksAndHover) {
  ZVWidgetToolBarItem item(QSize(70, 58));
  item.setItemImages(Solid(QColor(255, 0, 0)), Solid(QColor(0, 255, 0)), Solid(QColor(0, 0, 255)),
                     Solid(QColor(128, 128, 128)));
  CountingDelegate delegate;
  item.setToolBarItemDelegate(&delegate);
  item.setEnable(false);
  QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(30, 30));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&item, &enter);
  EXPECT_EQ(delegate.calls, 0);
  EXPECT_EQ(item.state(), 0);
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(&item).pixel(10, 30), 128, 128, 128, 8));
}

TEST_F(ToolBarWidgetTest, KeyboardClicksTheFocusedItem) {
  ZVWidgetToolBarItem item(QSize(70, 58));
  CountingDelegate delegate;
  item.setToolBarItemDelegate(&delegate);
  QTest::keyClick(&item, Qt::Key_Space);
  QTest::keyClick(&item, Qt::Key_Return);
  EXPECT_EQ(delegate.calls, 2);
}

TEST_F(ToolBarWidgetTest, GoneDelegateIsNotCalled) {
  ZVWidgetToolBarItem item(QSize(70, 58));
  {
    CountingDelegate delegate;
    item.setToolBarItemDelegate(&delegate);
  }
  EXPECT_EQ(item.toolBarItemDelegate(), nullptr);
  QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(30, 30));  // no call into freed memory
  EXPECT_EQ(item.state(), 1);
}

// The badge disc sits in the item's upper-right corner with white text in
// it; no disc for 0; the text grows from one digit to "99+".
TEST_F(ToolBarWidgetTest, BadgeIsDrawnInTheUpperRightCorner) {
  ZVWidgetToolBarItem item(QSize(70, 58));
  item.setItemImages(Solid(QColor(0, 0, 0)), QIcon(), QIcon(), QIcon());
  auto white_in_disc = [&](double scale) {
    const QImage image = controls_test::RenderAt(&item, scale);
    int white = 0;
    for (int y = 0; y < 24 * scale; ++y)
      for (int x = 46 * scale; x < 70 * scale; ++x) white += controls_test::Near(image.pixel(x, y), 255, 255, 255, 60);
    return std::make_pair(image, white);
  };
  item.setInt_Notice(0);
  auto [none, none_white] = white_in_disc(1);
  EXPECT_TRUE(controls_test::Near(none.pixel(58, 12), 0, 0, 0, 8));
  EXPECT_EQ(none_white, 0);

  int previous = 0;
  for (int64_t count : {5, 42, 100}) {
    item.setInt_Notice(count);
    auto [image, white] = white_in_disc(1);
    // Red disc around the text (probe off the glyphs, inside the disc).
    EXPECT_TRUE(controls_test::Near(image.pixel(49, 12), 0xe8, 0x3f, 0x3f, 40)) << count;
    EXPECT_GT(white, previous) << count;
    previous = white;
  }
  // At 2x the disc is drawn at twice the pixels, crisp: the edge pixels are
  // either disc or background, with few blended in between.
  item.setInt_Notice(5);
  auto [big, big_white] = white_in_disc(2);
  EXPECT_TRUE(controls_test::Near(big.pixel(98, 24), 0xe8, 0x3f, 0x3f, 40));
  EXPECT_GT(big_white, 0);
}

TEST_F(ToolBarWidgetTest, WideTitleIsDrawnSmaller) {
  ZVWidgetToolBarItem item(QSize(70, 58));
  item.setText(QStringLiteral("Chat"));
  EXPECT_DOUBLE_EQ(item.titleFontSize(), 12);
  item.setText(QStringLiteral("Participants and more"));
  EXPECT_DOUBLE_EQ(item.titleFontSize(), 11.6);
}

TEST_F(ToolBarWidgetTest, TooLongTitleEndsInAnEllipsisInsideTheItem) {
  ZVWidgetToolBarItem item(QSize(70, 58));
  item.setItemImages(Solid(QColor(0, 0, 0)), QIcon(), QIcon(), QIcon());
  item.setText(QStringLiteral("Participants of the meeting"));
  const QImage image = controls_test::RenderAt(&item);
  // The title's rows (5 to 20 points above the bottom): white somewhere,
  // but not in the outermost columns, where a centred, uncut title would
  // run off both edges.
  int white = 0;
  for (int y = 58 - 20; y < 58 - 5; ++y) {
    for (int x = 0; x < 70; ++x) white += controls_test::Near(image.pixel(x, y), 255, 255, 255, 100);
    EXPECT_FALSE(controls_test::Near(image.pixel(0, y), 255, 255, 255, 100)) << y;
    EXPECT_FALSE(controls_test::Near(image.pixel(69, y), 255, 255, 255, 100)) << y;
  }
  EXPECT_GT(white, 10);
}

// An item widened for its title: the title band and the badge follow the
// new width, a title that fits it is drawn at the full size and whole (white
// reaches past the old 70-point width), and the bar places the items by
// their widths.
TEST_F(ToolBarWidgetTest, AWidenedItemMovesItsTitleAndBadgeWithIt) {
  ZVWidgetToolBar bar;
  bar.resize(400, 58);
  ZVWidgetToolBarItem* wide = bar.addToolBarItem(70, 58);
  ZVWidgetToolBarItem* next = bar.addToolBarItem(70, 58);
  wide->setItemImages(Solid(QColor(0, 0, 0)), QIcon(), QIcon(), QIcon());
  wide->setText(QStringLiteral("Participants and more"));
  ASSERT_DOUBLE_EQ(wide->titleFontSize(), 11.6);
  wide->setItemWidth(160);
  bar.relayout();
  EXPECT_EQ(wide->width(), 160);
  EXPECT_EQ(wide->geometryRules().title, (ControlRect{0, 5, 160, 15}));
  EXPECT_EQ(wide->geometryRules().notice, (ControlRect{136, 34, 24, 24}));
  EXPECT_DOUBLE_EQ(wide->titleFontSize(), 12);
  EXPECT_EQ(next->x(), 4 + 160 + 5);
  const QImage image = controls_test::RenderAt(wide);
  int beyond = 0;
  for (int y = 58 - 20; y < 58 - 5; ++y) {
    for (int x = 75; x < 150; ++x) beyond += controls_test::Near(image.pixel(x, y), 255, 255, 255, 100);
  }
  EXPECT_GT(beyond, 10);
  // Negative widths are none.
  wide->setItemWidth(-3);
  EXPECT_EQ(wide->width(), 0);
}

TEST_F(ToolBarWidgetTest, FocusRingShowsOnTheFocusedItem) {
  QWidget window;
  window.resize(200, 80);
  ZVWidgetToolBar* bar = new ZVWidgetToolBar(&window);
  bar->resize(200, 58);
  ZVWidgetToolBarItem* first = bar->addToolBarItem(70, 58);
  ZVWidgetToolBarItem* second = bar->addToolBarItem(70, 58);
  for (auto* item : {first, second})
    item->setItemImages(Solid(QColor(0, 0, 0)), Solid(QColor(0, 0, 0)), Solid(QColor(0, 0, 0)), QIcon());
  window.show();
  QApplication::setActiveWindow(&window);
  // The focus a window hands its first control as it opens shows no ring:
  // on a tool bar it read as a pressed item.
  first->setFocus(Qt::ActiveWindowFocusReason);
  ASSERT_TRUE(first->hasFocus());
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(first).pixel(35, 1), 0, 0, 0, 8));
  QTest::keyClick(first, Qt::Key_Tab);
  ASSERT_TRUE(second->hasFocus());
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(second).pixel(35, 1), 0x23, 0x91, 0xe5, 50));
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(first).pixel(35, 1), 0, 0, 0, 8));
}

}  // namespace
