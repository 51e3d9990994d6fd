/*
 * Drives the real button widgets with synthetic mouse and key events and checks their callbacks
 * and the pixels they paint. Icons are plain colours, so a single pixel of a rendered widget tells
 * which state's image was drawn, within a tolerance. Cut titles depend on the font in use, so
 * those tests measure the text or check where the cut falls instead of expecting a fixed string.
 */
#include "app/ui/controls/tests/solid_icon.h"
#include "app/ui/controls/image_buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <vector>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/tests/controls_2_helpers.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace {

using namespace zvcontrols;

// A plain square of one colour, drawn at any size.
using controls_test::Solid;

// Where the four colours are passed together they stand, in order, for normal, hover, pressed and
// disabled.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kGrey(128, 128, 128);

class ButtonsWidgetTest : public ::testing::Test {
 protected:
  // A QWidget cannot be built before the application object exists. The tests make their widgets
  // in the body for that reason: fixture members would be constructed before SetUp runs.
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(ButtonsWidgetTest, ImageButtonFiresOnPressAfterItsHandler) {
  ZVImageButton button;
  button.resize(30, 30);
  std::vector<std::string> order;
  button.setMouseDownHandle([&](QMouseEvent*) { order.push_back("handle"); });
  button.setAction([&](ZVImageButton* sender) {
    EXPECT_EQ(sender, &button);
    order.push_back("action");
  });
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  // Both entries are there before the release is sent, and the release adds none.
  EXPECT_EQ(order, (std::vector<std::string>{"handle", "action"}));
  EXPECT_EQ(button.state(), 0);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(ButtonsWidgetTest, DisabledImageButtonIgnoresPressAndKeepsItsLook) {
  ZVImageButton button;
  button.resize(30, 30);
  button.setImage(Solid(kRed), Solid(kGreen), Solid(kBlue), Solid(kGrey));
  int fired = 0;
  int handled = 0;
  button.setAction([&](ZVImageButton*) { ++fired; });
  button.setMouseDownHandle([&](QMouseEvent*) { ++handled; });
  button.setBEnable(false);
  EXPECT_FALSE(button.bEnable());
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(button.state(), 3);
  const QImage image = controls_test::RenderAt(&button);
  EXPECT_TRUE(controls_test::Near(image.pixel(15, 15), 128, 128, 128, 8));
  button.setBEnable(true);
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(fired, 1);
}

TEST_F(ButtonsWidgetTest, ImageButtonNullImageKeepsTheOldOne) {
  ZVImageButton button;
  button.resize(20, 20);
  button.setImage(Solid(kRed), Solid(kGreen), Solid(kBlue), Solid(kGrey));
  // A null icon leaves its slot alone, so red stays for normal, while the disabled slot turns from
  // grey to blue.
  button.setImage(QIcon(), QIcon(), QIcon(), Solid(kBlue));
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(&button).pixel(10, 10), 255, 0, 0, 8));
  button.setState(3);
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(&button).pixel(10, 10), 0, 0, 255, 8));
}

TEST_F(ButtonsWidgetTest, FourStateTitleIsCutToTheLongestFittingPrefix) {
  ZV4StateButton button;
  button.resize(100, 24);
  // Qt holds back the resize event of a hidden widget until it is shown. Showing it first lets the
  // later resize fit the title again at once.
  button.show();
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  const QString title = QStringLiteral("Meeting room information and more");
  button.setTitle(title);
  const QString shown = button.shownTitle();
  ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
  EXPECT_LE(std::floor(metrics.horizontalAdvance(shown)), 55);
  // One more character would overflow the room.
  const QString longer = title.left(shown.size() - 3 + 1) + QStringLiteral("...");
  EXPECT_GT(std::floor(metrics.horizontalAdvance(longer)), 55);
  EXPECT_EQ(button.realTitle(), title);
  EXPECT_EQ(button.toolTip(), title);
  // Made wider, the whole title shows again.
  button.resize(400, 24);
  EXPECT_EQ(button.shownTitle(), title);
}

// Positions count UTF-16 units. The smile takes 2; the joined family 2 + 1 + 2 = 5, up to 7; the
// five Chinese characters reach 12; the lone surrogate makes 13. A cut at 4 or 5 would split the
// family although it splits no surrogate pair.
TEST_F(ButtonsWidgetTest, FourStateTitleNeverCutsInsideACharacter) {
  ZV4StateButton button;
  button.resize(90, 24);
  button.show();
  // Emoji (surrogate pairs, one with a joiner sequence), Chinese, and a
  // lone surrogate at the end.
  const QString title = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                          "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4\xE4\xBF\xA1\xE6\x81\xAF") +
                        QChar(0xD800);
  // Where a reader sees a character end: after the smile, after the whole
  // joined family, after each Chinese character.
  const std::vector<qsizetype> ends{0, 2, 7, 8, 9, 10, 11, 12};
  // Empty and whole titles are skipped in the loop, so this count proves that enough widths led to
  // a real cut.
  int cuts = 0;
  for (int width : {120, 100, 90, 80, 70, 60, 50, 46, 20, -5}) {
    button.resize(width, 24);
    button.setTitle(title);
    const QString shown = button.shownTitle();
    if (shown.isEmpty() || shown == title) continue;
    ++cuts;
    ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
    const QString prefix = shown.chopped(3);
    ASSERT_TRUE(title.startsWith(prefix));
    EXPECT_NE(std::find(ends.begin(), ends.end(), prefix.size()), ends.end()) << width << " cut at " << prefix.size();
  }
  EXPECT_GE(cuts, 3);
}

TEST_F(ButtonsWidgetTest, FourStateImageFollowsEnabledPressedAndHover) {
  ZV4StateButton button;
  button.resize(40, 20);
  button.setImages(Solid(kRed), Solid(kGreen), Solid(kBlue), Solid(kGrey));
  auto centre = [&] { return controls_test::RenderAt(&button).pixel(5, 5); };
  EXPECT_TRUE(controls_test::Near(centre(), 255, 0, 0, 8));
  button.setDown(true);
  EXPECT_TRUE(controls_test::Near(centre(), 0, 0, 255, 8));
  button.setDown(false);
  button.setEnabled(false);
  EXPECT_TRUE(controls_test::Near(centre(), 128, 128, 128, 8));
}

TEST_F(ButtonsWidgetTest, FourStateFocusRingShowsOnceTheKeyboardMovedTheFocus) {
  QWidget window;
  window.resize(100, 80);
  // Created first, so Tab leads from this button to the other one, although it is placed lower in
  // the window.
  auto* before = new ZV4StateButton(&window);
  before->setGeometry(10, 40, 60, 24);
  auto* button = new ZV4StateButton(&window);
  button->setGeometry(10, 10, 60, 24);
  // The same grey for every state means that a changed pixel can come from the ring but not from
  // another state's image.
  button->setImages(Solid(kGrey), Solid(kGrey), Solid(kGrey), Solid(kGrey));
  window.show();
  // Widgets get keyboard focus only in the active window, so hasFocus below depends on this.
  QApplication::setActiveWindow(&window);
  // Focused by the program (or a click): the button's own look.
  button->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(button->hasFocus());
  EXPECT_TRUE(controls_test::Near(controls_test::RenderAt(button).pixel(30, 1), 128, 128, 128, 8));
  // Reached with Tab: the ring.
  before->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(button->hasFocus());
  const QImage focused = controls_test::RenderAt(button);
  EXPECT_TRUE(controls_test::Near(focused.pixel(30, 1), 0x23, 0x91, 0xe5, 50));
  button->clearFocus();
  const QImage unfocused = controls_test::RenderAt(button);
  EXPECT_TRUE(controls_test::Near(unfocused.pixel(30, 1), 128, 128, 128, 8));
}

TEST_F(ButtonsWidgetTest, ImageStateButtonShowsItsStateImage) {
  ZVImageStateButton button;
  button.resize(20, 20);
  button.setStateButtonType(2);
  EXPECT_EQ(button.setButtonState(1), -1);
  EXPECT_EQ(button.addStateImage(Solid(kGrey)), 2);
  // Adding grey filled slots 0 and 1. Replacing slot 1 with red leaves grey for the disabled
  // state, and blue is then appended as state 2.
  button.setStateImage(1, Solid(kRed));
  button.addStateImage(Solid(kBlue));
  auto centre = [&] { return controls_test::RenderAt(&button).pixel(10, 10); };
  // The first image was taken for state 1 as well; a new image for the
  // current state shows once the state is set again.
  button.setButtonState(2);
  EXPECT_TRUE(controls_test::Near(centre(), 0, 0, 255, 8));
  button.setButtonState(1);
  EXPECT_TRUE(controls_test::Near(centre(), 255, 0, 0, 8));
  button.setButtonState(-1);
  EXPECT_FALSE(button.isEnabled());
  EXPECT_TRUE(controls_test::Near(centre(), 128, 128, 128, 8));
  button.setEnabled(true);
  EXPECT_EQ(button.buttonState(), 1);
  EXPECT_TRUE(controls_test::Near(centre(), 255, 0, 0, 8));
}

TEST_F(ButtonsWidgetTest, TextButtonTitleChangesColourWhilePressed) {
  ZVTextButton button;
  button.resize(120, 30);
  button.setText(QStringLiteral("MMMMMMMM"));
  button.setTitleColor(QColor(255, 0, 0), QColor(0, 0, 255));
  // Counts pixels near the given colour that are almost opaque, so the faint edges of smoothed
  // letters are left out.
  auto count = [](const QImage& image, int r, int g, int b) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += controls_test::Near(image.pixel(x, y), r, g, b, 30) && qAlpha(image.pixel(x, y)) > 200;
    return n;
  };
  const QImage normal = controls_test::RenderAt(&button);
  EXPECT_GT(count(normal, 255, 0, 0), 20);
  button.setDown(true);
  const QImage pressed = controls_test::RenderAt(&button);
  EXPECT_GT(count(pressed, 0, 0, 255), 20);
  // No red may remain: the title has to be drawn in the pressed colour instead of the normal one,
  // not on top of it.
  EXPECT_EQ(count(pressed, 255, 0, 0), 0);
}

}  // namespace
