/*
 * Checks a combo box's geometry as plain arithmetic, then the same areas on a live widget by
 * reading pixels from a grabbed picture. The layout test needs no running Qt application, while
 * the widget tests start one in their fixture. Pixel positions are picked from the areas the
 * layout test fixes, so a change of layout has to be carried into both.
 */
#include "app/ui/controls/zv_combo_box.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

TEST(ComboCellLayout, AreasOfA200By30Combo) {
  const ComboCellLayout layout;
  // The text area is 27 narrower than the combo (200 - 27 = 173) and 6 lower.
  EXPECT_EQ(layout.TextArea({200, 30}), QRectF(5, 3, 173, 24));
  EXPECT_EQ(layout.EditArea({200, 30}), QRectF(5, 1, 173, 27));
  // The button is 20 wide and ends 1 short of the right edge, so it starts at width - 21: 179 here
  // and 79 for a width of 100.
  EXPECT_EQ(layout.ButtonArea({200, 30}), QRectF(179, 0, 20, 30));
  EXPECT_EQ(layout.ButtonArea({100, 24}), QRectF(79, 0, 20, 24));
  // Too small for its parts: a defined, empty-width text area, no failure.
  EXPECT_LT(layout.TextArea({10, 10}).width(), 0);
}

class Combo : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(Combo, ArrowShowsPressedWhileTheListIsOpen) {
  ZVComboBox combo;
  combo.addItems({"First", "Second"});
  combo.resize(200, 30);
  combo.show();
  const QPoint arrow_face(182, 4);  // inside the button area, off the chevron
  QImage shot = controls_test::Grab(combo);
  EXPECT_TRUE(controls_test::Near(shot.pixel(arrow_face), 255, 255, 255, 4));
  // The same pixel is read before, during and after the popup, so a button that stayed blue would
  // be caught.
  combo.showPopup();
  EXPECT_TRUE(combo.b_IsPopup());
  shot = controls_test::Grab(combo);
  EXPECT_TRUE(controls_test::Near(shot.pixel(arrow_face), 0x23, 0x91, 0xe5, 12));
  combo.hidePopup();
  EXPECT_FALSE(combo.b_IsPopup());
  shot = controls_test::Grab(combo);
  EXPECT_TRUE(controls_test::Near(shot.pixel(arrow_face), 255, 255, 255, 4));
}

TEST_F(Combo, BorderInItsColourAndTheFocusShows) {
  ZVComboBox combo;
  combo.addItems({"First"});
  combo.resize(200, 30);
  combo.setBorderColor(Qt::red);
  combo.show();
  QImage shot = controls_test::Grab(combo);
  // One point on the left edge and one on the top edge.
  EXPECT_TRUE(controls_test::Near(shot.pixel(0, 15), 255, 0, 0, 90));
  EXPECT_TRUE(controls_test::Near(shot.pixel(100, 0), 255, 0, 0, 90));
  // Text in its area: some dark pixels left of the button.
  int dark = 0;
  for (int y = 3; y < 27; ++y)
    for (int x = 5; x < 60; ++x) dark += qRed(shot.pixel(x, y)) < 128;
  EXPECT_GT(dark, 10);
  combo.activateWindow();
  combo.setFocus();
  ASSERT_TRUE(controls_test::SpinUntil([&] { return combo.hasFocus(); }));
  shot = controls_test::Grab(combo);
  // With the focus, the blue takes the place of the red that was set.
  EXPECT_TRUE(controls_test::Near(shot.pixel(0, 15), 0x23, 0x91, 0xe5, 8));
}

TEST_F(Combo, AnEditableComboEditsInItsBand) {
  ZVComboBox combo;
  combo.setEditable(true);
  combo.resize(200, 30);
  combo.show();
  ASSERT_NE(combo.lineEdit(), nullptr);
  EXPECT_EQ(combo.lineEdit()->geometry(), QRect(5, 1, 173, 27));
  combo.resize(150, 30);
  // The line edit must follow a resize: 150 - 27 = 123.
  EXPECT_EQ(combo.lineEdit()->geometry(), QRect(5, 1, 123, 27));
}

}  // namespace
}  // namespace zvcontrols
