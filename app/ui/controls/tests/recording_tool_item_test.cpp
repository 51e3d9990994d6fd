/*
 * Pins the recording tool item at two levels: the frame and click rules as plain values, then the
 * widget itself on an offscreen Qt application. The fixture builds a 70x58 item whose six state
 * images are solid colours and whose callbacks append a word to one list. Tests send clicks, then
 * compare that list, the paused flag, the tooltips and a rendered pixel.
 */
#include "app/ui/controls/tests/solid_icon.h"
#include "app/ui/controls/recording_tool_item.h"

#include <gtest/gtest.h>

#include <QIconEngine>
#include <QPainter>
#include <QTest>

#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_2_helpers.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace {

using namespace zvcontrols;

// The frames count y from the bottom. Two 10 margins and a gap of 1 leave (70 - 21) / 2 = 24.5 for
// each button, so the second starts at 10 + 24.5 + 1 = 35.5.
TEST(RecordingToolItemRulesTest, FramesOfASeventyWideItem) {
  const zvcontrols::RecordingToolItemFrames f = zvcontrols::RecordingToolItemFramesFor(70);
  EXPECT_EQ(f.pause, (zvcontrols::ControlRect{10, 18, 24.5, 35}));
  EXPECT_EQ(f.stop, (zvcontrols::ControlRect{35.5, 18, 24.5, 35}));
  EXPECT_EQ(f.time, (zvcontrols::ControlRect{0, 0, 70, 18}));
}

TEST(RecordingToolItemRulesTest, PauseAndResumeAlternateOnSingleClicks) {
  using Run = zvcontrols::RecordingToolItemRules::Run;
  zvcontrols::RecordingToolItemRules rules;
  // The argument is the click count: 1 toggles, while 2 and 3 do nothing and leave the state as it
  // was.
  EXPECT_EQ(rules.PauseClicked(1), Run::kPause);
  EXPECT_TRUE(rules.isPause());
  EXPECT_EQ(rules.PauseClicked(2), Run::kNothing);
  EXPECT_TRUE(rules.isPause());
  EXPECT_EQ(rules.PauseClicked(1), Run::kRestore);
  EXPECT_FALSE(rules.isPause());
  EXPECT_EQ(rules.PauseClicked(3), Run::kNothing);
}

using controls_test::Solid;

class RecordingToolItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_test::StartOffscreenQt();
    item_ = std::make_unique<ZVRecordingToolItem>(QSize(70, 58));
    item_->setItemImagePause(pause_, restore_, stop_, Solid(Qt::darkRed), Solid(Qt::darkGreen),
                             Solid(Qt::darkBlue));
    item_->setTextPause(QStringLiteral("Pause"), QStringLiteral("Stop"), QStringLiteral("Resume"));
    item_->setPauseBlk([this] { calls_.push_back("pause"); });
    item_->setRestoreBlk([this] { calls_.push_back("restore"); });
    item_->setStopBlk([this] { calls_.push_back("stop"); });
  }

  // Kept as members because a test sets the same images a second time.
  QIcon pause_ = Solid(Qt::red);
  QIcon restore_ = Solid(Qt::green);
  QIcon stop_ = Solid(Qt::blue);
  std::unique_ptr<ZVRecordingToolItem> item_;
  std::vector<std::string> calls_;
};

TEST_F(RecordingToolItemTest, PartsStandWhereTheRulesPutThem) {
  // The bottom-up frames are flipped in a height of 58: 58 - 18 - 35 = 5 for the buttons, 58 - 18
  // = 40 for the time. Edges are rounded, not widths: 34.5 becomes 35 and 35.5 becomes 36, hence
  // widths of 25 and 24.
  EXPECT_EQ(item_->pauseBtn()->geometry(), QRect(10, 5, 25, 35));
  EXPECT_EQ(item_->stopBtn()->geometry(), QRect(36, 5, 24, 35));
  EXPECT_EQ(item_->timePerform()->geometry(), QRect(0, 40, 70, 18));
}

TEST_F(RecordingToolItemTest, DoubleClickTogglesOnce) {
  controls_test::DoubleClick(item_->pauseBtn(), QPoint(5, 5));
  // The second press of the pair must not resume at once, so a single word is expected.
  EXPECT_EQ(calls_, (std::vector<std::string>{"pause"}));
  EXPECT_TRUE(item_->isPause());
  EXPECT_EQ(item_->pauseBtn()->toolTip(), QStringLiteral("Resume"));
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(item_.get()).pixel(20, 20), 0, 255, 0, 8));
  QTest::mouseClick(item_->pauseBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(calls_, (std::vector<std::string>{"pause", "restore"}));
  EXPECT_FALSE(item_->isPause());
}

TEST_F(RecordingToolItemTest, StopWhilePausedReturnsToTheRecordingLook) {
  QTest::mouseClick(item_->pauseBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(item_->isPause());
  QTest::mouseClick(item_->stopBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  // Stop clears the pause by itself; the restore callback must not run on the way.
  EXPECT_EQ(calls_, (std::vector<std::string>{"pause", "stop"}));
  EXPECT_FALSE(item_->isPause());
  EXPECT_EQ(item_->pauseBtn()->toolTip(), QStringLiteral("Pause"));
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(item_.get()).pixel(20, 20), 255, 0, 0, 8));
}

TEST_F(RecordingToolItemTest, NewImagesWhilePausedShowThePauseImage) {
  QTest::mouseClick(item_->pauseBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  item_->setItemImagePause(pause_, restore_, stop_, QIcon(), QIcon(), QIcon());
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(item_.get()).pixel(20, 20), 255, 0, 0, 8));
}

// The red lamp beside the buttons shows while the recording runs, goes
// while it is paused and comes back when it resumes; it stays clear of the
// buttons.
TEST_F(RecordingToolItemTest, TheLampShowsWhileTheRecordingRuns) {
  item_->setBackgroundColor(QColor(0x30, 0x38, 0x44));
  const QRectF lamp = ZVRecordingToolItem::RecordingLampRect(item_->size());
  EXPECT_FALSE(lamp.intersects(QRectF(item_->stopBtn()->geometry())));
  EXPECT_TRUE(QRectF(item_->rect()).contains(lamp));
  const QColor red = ZVRecordingToolItem::RecordingLampColour();
  // Renders afresh at each call, so every check sees the item's current state.
  const auto lampShown = [&] {
    const QRgb p = controls_test::RenderAt(item_.get()).pixel(lamp.center().toPoint());
    return controls_test::Near(p, red.red(), red.green(), red.blue(), 24);
  };
  EXPECT_TRUE(lampShown());
  QTest::mouseClick(item_->pauseBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(item_->isPause());
  EXPECT_FALSE(lampShown());
  QTest::mouseClick(item_->pauseBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(lampShown());
}

TEST_F(RecordingToolItemTest, PressedButtonShowsItsAlternateImage) {
  item_->stopBtn()->setDown(true);
  // Pixel (45, 20) lies in the stop button, x 36 to 59; dark blue is its alternate image.
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(item_.get()).pixel(45, 20), 0, 0, 128, 8));
}

TEST_F(RecordingToolItemTest, UnsetCallbacksAreSkipped) {
  ZVRecordingToolItem bare(QSize(70, 58));
  QTest::mouseClick(bare.pauseBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(bare.stopBtn(), Qt::LeftButton, {}, QPoint(5, 5));
  // Stop must clear the pause even with no callback to call.
  EXPECT_FALSE(bare.isPause());
}

// Zero and negative sizes give empty parts, never negative frames.
TEST_F(RecordingToolItemTest, DegenerateSizesGiveEmptyParts) {
  // A width of 15 would give (15 - 21) / 2 = -3 for a button unless it is limited to zero. The
  // click and the rendering below only have to return.
  for (const QSize size : {QSize(0, 0), QSize(-40, -10), QSize(15, 58)}) {
    ZVRecordingToolItem item(size);
    for (QWidget* part : {static_cast<QWidget*>(item.pauseBtn()), static_cast<QWidget*>(item.stopBtn()),
                          static_cast<QWidget*>(item.timePerform())}) {
      EXPECT_GE(part->width(), 0) << size.width();
      EXPECT_GE(part->height(), 0) << size.width();
    }
    QTest::mouseClick(item.pauseBtn(), Qt::LeftButton, {}, QPoint(0, 0));
    controls_test::RenderAt(&item);
  }
}

// A press on the item's background never reaches the widget beneath it.
class PressCounter : public QWidget {
 public:
  // Counts releases too, so one click let through would add 2.
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseReleaseEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(RecordingToolItemTest, BackgroundClickStopsAtTheItem) {
  PressCounter under;
  under.resize(70, 58);
  auto* item = new ZVRecordingToolItem(QSize(70, 58), &under);
  // Point (2, 2) is outside the buttons and the time. Qt passes a mouse event the item ignores on
  // to its parent, so the item has to accept it.
  QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(under.presses, 0);
}

}  // namespace
