#include "app/ui/controls/zv_segmented_control.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

class ZVSegmentedControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_test::StartOffscreenQt();
    owned_ = std::make_unique<ZVSegmentedControl>();
    control_ = owned_.get();
    control_->setSegmentCount(3);
    const char* labels[] = {"All", "Active", "Asking"};
    for (int i = 0; i < 3; ++i) control_->setLabel(i, QString::fromLatin1(labels[i]));
    control_->setAction([this](int index) { heard_.push_back(index); });
    control_->resize(300, 32);
    control_->show();
    ASSERT_TRUE(controls_test::SpinUntil([&] { return control_->isVisible(); }));
  }
  void Click(int segment) {
    QPushButton* button = control_->segmentButton(segment);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }

  // Made once the test's Qt application runs.
  std::unique_ptr<ZVSegmentedControl> owned_;
  ZVSegmentedControl* control_ = nullptr;
  std::vector<int> heard_;
};

TEST_F(ZVSegmentedControlTest, AClickSelectsAndReportsOnceTheSelectedAndDisabledOnesReportNothing) {
  control_->setEnabledForSegment(false, 1);
  struct Step {
    int click;
    int selected;
    std::vector<int> heard;
  } steps[] = {
      {0, 0, {0}},     // a first choice
      {0, 0, {0}},     // the selected one again: no report, still marked
      {1, 0, {0}},     // disabled
      {2, 2, {0, 2}},  // another one
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    Click(s.click);
    EXPECT_EQ(control_->selectedSegment(), s.selected);
    EXPECT_EQ(heard_, s.heard);
    for (int i = 0; i < control_->segmentCount(); ++i)
      EXPECT_EQ(control_->segmentButton(i)->isChecked(), i == s.selected) << "segment " << i;
  }
}

TEST_F(ZVSegmentedControlTest, TheProgramsSelectionIsKeptInRangeAndNotReported) {
  control_->setSelectedSegment(2);
  const int ignored[] = {3, -2, 100};
  for (int index : ignored) {
    control_->setSelectedSegment(index);
    EXPECT_EQ(control_->selectedSegment(), 2) << index;
  }
  EXPECT_TRUE(heard_.empty());
  // Fewer segments: a selection that is gone goes with them.
  control_->setSegmentCount(2);
  EXPECT_EQ(control_->selectedSegment(), -1);
  EXPECT_EQ(control_->segmentButton(2), nullptr);
  control_->setSelectedSegment(1);
  control_->setSelectedSegment(-1);
  EXPECT_EQ(control_->selectedSegment(), -1);
  EXPECT_FALSE(control_->segmentButton(1)->isChecked());
  // Segments added later work like the first ones.
  control_->setSegmentCount(4);
  Click(3);
  EXPECT_EQ(heard_, std::vector<int>{3});
}

TEST_F(ZVSegmentedControlTest, SpaceOnTheFocusedSegmentSelectsIt) {
  control_->activateWindow();
  control_->segmentButton(1)->setFocus();
  ASSERT_TRUE(controls_test::SpinUntil([&] { return control_->segmentButton(1)->hasFocus(); }));
  QTest::keyClick(control_->segmentButton(1), Qt::Key_Space);
  EXPECT_EQ(control_->selectedSegment(), 1);
  EXPECT_EQ(heard_, std::vector<int>{1});
}

// Labels come from the tables and, where a peer's text is shown, from
// others: an '&' is shown, and makes no shortcut that would steal a key.
TEST_F(ZVSegmentedControlTest, AnAmpersandInALabelIsShownAndMakesNoShortcut) {
  control_->setLabel(0, QStringLiteral("R&D"));
  control_->setLabel(1, QStringLiteral("&&x&"));
  EXPECT_EQ(control_->label(0), "R&D");
  EXPECT_EQ(control_->label(1), "&&x&");
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(QKeySequence::mnemonic(control_->segmentButton(i)->text()).isEmpty()) << i;
  control_->setLabel(7, QStringLiteral("nowhere"));
  EXPECT_EQ(control_->label(7), "");
}

// The style marks the selected segment: its middle looks different from
// the same spot of an unselected one.
TEST_F(ZVSegmentedControlTest, TheSelectedSegmentIsDrawnDifferently) {
  control_->setLabel(0, QString());
  control_->setLabel(1, QString());
  auto middle = [&](int segment) {
    const QPoint at = control_->segmentButton(segment)->geometry().center();
    return controls_test::Grab(*control_).pixel(at);
  };
  const QRgb before = middle(1);
  EXPECT_EQ(before, middle(0)) << "two unselected empty segments look alike";
  control_->setSelectedSegment(1);
  EXPECT_NE(middle(1), before);
}

}  // namespace
}  // namespace zvcontrols
