/*
 * Covers a row of switch segments in three layers: the state machine of one segment, the layout
 * arithmetic, and the live control with its delegate. A segment is in state 0 when normal, 1 when
 * hovered and 2 when active, and each state shows its own image. Clicks, arrow keys and program
 * calls all end in one active segment, and the delegate receives its index together with the
 * control's tag. The widget tests give the three states plain colours, so a single pixel tells
 * which state was drawn.
 */
#include "app/ui/controls/zv_switch_ctrl.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

TEST(SwitchSegmentState, MouseAndProgramMovesByState) {
  // From each state, what each move leads to and whether it reports.
  enum Move { kEnter, kExit, kDown, kReset, kSet2 };
  // A row reads: starting state, move, resulting state, and whether the move reports. Pressing an
  // active segment reports nothing, while setting state 2 on it from the program reports again.
  struct Case {
    int32_t from;
    Move move;
    int32_t to;
    bool reports;
  } cases[] = {
      {0, kEnter, 1, false}, {1, kExit, 0, false}, {2, kEnter, 2, false}, {2, kExit, 2, false},
      {0, kDown, 2, true},   {1, kDown, 2, true},  {2, kDown, 2, false},  {2, kReset, 0, false},
      {0, kReset, 0, false}, {1, kReset, 0, false}, {2, kSet2, 2, true},  {0, kSet2, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " move " << c.move);
    SwitchSegmentState s;
    // The result of this call is dropped on purpose: entering state 2 reports too, and only the
    // move under test should count.
    s.SetState(c.from);
    bool reported = false;
    switch (c.move) {
      case kEnter: reported = s.MouseEntered(); break;
      case kExit: reported = s.MouseExited(); break;
      case kDown: reported = s.MouseDown(); break;
      case kReset: reported = s.Reset(); break;
      case kSet2: reported = s.SetState(2); break;
    }
    EXPECT_EQ(s.state(), c.to);
    EXPECT_EQ(reported, c.reports);
  }
}

TEST(SwitchLayout, SegmentsFollowEachOtherAndTitlesSitInTheirBand) {
  // With no previous segment it starts at the left margin 4; the height is 30 less 2 above and 3
  // below.
  const QRectF first = SwitchLayout::SegmentFrame(nullptr, 80, 30, 4, 2, 3, 5);
  EXPECT_EQ(first, QRectF(4, 2, 80, 25));
  // The next one starts after the first and the gap of 5: 4 + 80 + 5 = 89.
  EXPECT_EQ(SwitchLayout::SegmentFrame(&first, 60, 30, 4, 2, 3, 5), QRectF(89, 2, 60, 25));
  // A control 30 high with a 13-point title: (0, 7, width, 15).
  EXPECT_EQ(SwitchLayout::TitleRect({120, 30}, 13, false, {}, {}), QRectF(0, 7, 120, 15));
  // The band is 2 higher than the font size and centred, rounded down to whole points: (30 - 14) /
  // 2 = 8, while for size 13 7.5 becomes 7.
  EXPECT_EQ(SwitchLayout::TitleRect({120, 30}, 12, false, {}, {}), QRectF(0, 8, 120, 14));
  // With explicit margins the font size plays no part: 120 - 10 - 6 = 104 wide and 30 - 4 - 2 = 24
  // high.
  EXPECT_EQ(SwitchLayout::TitleRect({120, 30}, 13, true, {10, 4}, {6, 2}), QRectF(10, 4, 104, 24));
}

struct ZvSwitchCtrlOwner : ZVSwitchCtrlDelegate {
  std::vector<std::pair<int64_t, int64_t>> heard;
  void onActive(int64_t index, int64_t tag) override { heard.push_back({index, tag}); }
};

// At 10 by 10 the picture is smaller than a segment, so a filled segment also proves that the
// image is stretched.
QImage Solid(QColor c) {
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

class Switch : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_test::StartOffscreenQt();
    sw_ = std::make_unique<ZVSwitchCtrl>();
    ZVSwitchCtrl& sw = *sw_;
    sw.resize(300, 30);
    sw.setCtrlDelegate(&owner);
    sw.setTagId(7);
    // Grey, yellow and blue are the normal, hot and active images; three segments of 100 fill the
    // 300-point control exactly.
    for (int i = 0; i < 3; ++i) sw.addItem(100)->setImage(Solid(Qt::gray), Solid(Qt::yellow), Solid(Qt::blue));
    sw.show();
  }
  // Declared before the control, so it outlives it and the delegate pointer stays valid.
  ZvSwitchCtrlOwner owner;
  std::unique_ptr<ZVSwitchCtrl> sw_;
};

TEST_F(Switch, ClicksActivateOneSegmentAndTheActiveOneIgnoresThem) {
  ZVSwitchCtrl& sw = *sw_;
  EXPECT_EQ(sw.ActiveIndex(), 0);  // before any activation
  EXPECT_EQ(sw.item(1)->geometry(), QRect(100, 0, 100, 30));
  QTest::mouseClick(sw.item(1), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(owner.heard, (std::vector<std::pair<int64_t, int64_t>>{{1, 7}}));
  EXPECT_EQ(sw.item(1)->state(), 2);
  QTest::mouseClick(sw.item(1), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(owner.heard.size(), 1u);
  QTest::mouseClick(sw.item(2), Qt::LeftButton, {}, QPoint(5, 5));
  // Activating another segment puts the earlier one back to normal.
  EXPECT_EQ(sw.item(1)->state(), 0);
  EXPECT_EQ(sw.ActiveIndex(), 2);
  const QImage shot = controls_test::Grab(sw);
  EXPECT_TRUE(controls_test::Near(shot.pixel(250, 15), 0, 0, 255, 0));
  EXPECT_TRUE(controls_test::Near(shot.pixel(150, 15), 160, 160, 164, 8));
}

TEST_F(Switch, SetActiveReportsAgainAndIgnoresIndicesOutsideTheRow) {
  ZVSwitchCtrl& sw = *sw_;
  sw.setActive(0);
  // Unlike a second click, a second call from the program is reported again.
  sw.setActive(0);
  EXPECT_EQ(owner.heard, (std::vector<std::pair<int64_t, int64_t>>{{0, 7}, {0, 7}}));
  // 3 is one past the last segment; neither it nor -1 may report or move the active index.
  sw.setActive(3);
  sw.setActive(-1);
  EXPECT_EQ(owner.heard.size(), 2u);
  EXPECT_EQ(sw.ActiveIndex(), 0);
  // A width of zero or less creates no segment and returns null, so callers that compute a width
  // have to check the result.
  EXPECT_EQ(sw.addItem(0), nullptr);
  EXPECT_EQ(sw.addItem(-4), nullptr);
  EXPECT_EQ(sw.itemCount(), 3);
  sw.setTitle(9, "x");  // ignored
}

TEST_F(Switch, HoverShowsTheHotImageButNeverOverTheActiveOne) {
  ZVSwitchCtrl& sw = *sw_;
  sw.setActive(0);
  // Enter and leave are sent by hand, so the result does not depend on where the pointer is.
  // Sending is synchronous, which lets the events live on the stack.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(sw.item(1), &enter);
  QApplication::sendEvent(sw.item(0), &enter);
  EXPECT_EQ(sw.item(1)->state(), 1);
  EXPECT_EQ(sw.item(0)->state(), 2);
  QImage shot = controls_test::Grab(sw);
  EXPECT_TRUE(controls_test::Near(shot.pixel(150, 15), 255, 255, 0, 0));
  EXPECT_TRUE(controls_test::Near(shot.pixel(50, 15), 0, 0, 255, 0));
  QApplication::sendEvent(sw.item(1), &leave);
  // Leaving the active segment must not reset it to normal.
  QApplication::sendEvent(sw.item(0), &leave);
  EXPECT_EQ(sw.item(1)->state(), 0);
  EXPECT_EQ(sw.item(0)->state(), 2);
}

TEST_F(Switch, TitlesDrawInTheirColourAndAnEmptyOneDrawsOnlyTheImage) {
  ZVSwitchCtrl& sw = *sw_;
  sw.setTitle(0, "Wide title WWWW");
  // The first colour is for a segment that is not active, the second for the active one.
  sw.item(0)->setTextColor(Qt::red, Qt::green);
  // The layout's band counted from the bottom, turned round for the widget: 30 - 7 - 15 = 8.
  EXPECT_EQ(sw.item(0)->titleRect(), QRectF(0, 8, 100, 15));  // (0, 7) from the bottom
  auto count = [](const QImage& img, QRect area, int r, int g, int b) {
    int n = 0;
    // QRect's bottom and right are the last points inside it, hence the inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += controls_test::Near(img.pixel(x, y), r, g, b, 60);
    return n;
  };
  QImage shot = controls_test::Grab(sw);
  EXPECT_GT(count(shot, QRect(0, 0, 100, 30), 255, 0, 0), 10);
  sw.setActive(0);
  shot = controls_test::Grab(sw);
  // Activation must replace the title's colour entirely, leaving no red behind.
  EXPECT_EQ(count(shot, QRect(0, 0, 100, 30), 255, 0, 0), 0);
  EXPECT_GT(count(shot, QRect(0, 0, 100, 30), 0, 255, 0), 10);
  // The second segment has no title: its image only.
  EXPECT_EQ(count(shot, QRect(100, 0, 100, 30), 160, 160, 164), 100 * 30);
}

TEST_F(Switch, ArrowKeysMoveTheActiveSegmentAndTheFocusShows) {
  ZVSwitchCtrl& sw = *sw_;
  sw.activateWindow();
  sw.setFocus();
  ASSERT_TRUE(controls_test::SpinUntil([&] { return sw.hasFocus(); }));
  sw.setActive(0);
  QTest::keyClick(&sw, Qt::Key_Right);
  QTest::keyClick(&sw, Qt::Key_Right);
  QTest::keyClick(&sw, Qt::Key_Right);  // past the end: stays
  EXPECT_EQ(sw.ActiveIndex(), 2);
  QTest::keyClick(&sw, Qt::Key_Left);
  EXPECT_EQ(sw.ActiveIndex(), 1);
  // A move by key reaches the delegate just as a click does, with the same tag.
  EXPECT_EQ(owner.heard.back(), (std::pair<int64_t, int64_t>{1, 7}));
  const QImage shot = controls_test::Grab(sw);
  // x 101 is at the left edge of the active segment, and x 201 at that of its neighbour, which
  // shows no ring.
  EXPECT_TRUE(controls_test::Near(shot.pixel(101, 15), 0x23, 0x91, 0xe5, 10));
  EXPECT_FALSE(controls_test::Near(shot.pixel(201, 15), 0x23, 0x91, 0xe5, 10));
}

}  // namespace
}  // namespace zvcontrols
