/*
 * Tests a popup menu from its row arithmetic up to its mouse and keyboard behaviour. The layout
 * measures y upwards from the bottom, while the window measures it downwards, so the first row
 * added is drawn lowest and the highest index is the top row. The fixture builds three rows whose
 * actions append their index to a list, and that list shows which action ran and how often. Mouse
 * tests ask the controller for row positions and so do not depend on the layout's numbers.
 */
#include "app/ui/controls/zv_menu_controller.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "app/ui/controls/menu_layout.h"
#include "app/ui/controls/named_image.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

TEST(MenuLayout, ThreeRowsStackFromTheBottomWithDividersBetween) {
  // A row takes 30 plus a 0.5 divider, with one more divider to close the stack: 3 * 30.5 + 0.5 =
  // 92. The window adds a margin of 5 above and below.
  EXPECT_EQ(MenuLayout::MenuViewHeight(3), 92);
  EXPECT_EQ(MenuLayout::WindowHeight(3), 102);
  EXPECT_EQ(MenuLayout::MenuViewFrame(3), QRectF(0, 5, 170, 92));
  const double rows[] = {0.5, 31, 61.5};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MenuLayout::RowFrame(i), QRectF(0, rows[i], 170, 30)) << i;
  const double dividers[] = {0, 30.5, 61, 91.5};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(MenuLayout::DividerFrame(k), QRectF(0, dividers[k], 170, 0.5)) << k;
  // Hit test: inside rows, not on dividers or outside.
  EXPECT_EQ(MenuLayout::RowAt({10, 1}, 3), 0);
  EXPECT_EQ(MenuLayout::RowAt({10, 45}, 3), 1);
  EXPECT_EQ(MenuLayout::RowAt({10, 91}, 3), 2);
  // 30.7 falls in the divider that spans 30.5 to 31, between the first two rows.
  EXPECT_EQ(MenuLayout::RowAt({10, 30.7}, 3), -1);
  EXPECT_EQ(MenuLayout::RowAt({10, 95}, 3), -1);
  EXPECT_EQ(MenuLayout::RowAt({180, 10}, 3), -1);
  EXPECT_EQ(MenuLayout::RowAt({10, 10}, 0), -1);
}

TEST(MenuLayout, IconAndTextFramesByWhetherTheRowHasAnIcon) {
  EXPECT_EQ(MenuLayout::IconFrame(true), QRectF(15, 6, 18, 18));
  // With an icon the text starts 10 after it, 15 + 18 + 10 = 43, and runs to the menu's right edge
  // at 170. Without one it starts at 30.
  EXPECT_EQ(MenuLayout::TextFrame(true), QRectF(43, 6, 127, 18));
  EXPECT_EQ(MenuLayout::IconFrame(false), QRectF(0, 6, 0, 0));
  EXPECT_EQ(MenuLayout::TextFrame(false), QRectF(30, 6, 140, 18));
}

class PopupMenu : public ::testing::Test {
 protected:
  // The owner widget is made first and declared first, so the menu built on it is destroyed before
  // it.
  void SetUp() override {
    controls_test::StartOffscreenQt();
    owner_ = std::make_unique<QWidget>();
    owner_->resize(300, 300);
    owner_->show();
    menu_ = std::make_unique<ZVMenuController>(owner_.get());
    const char* titles[] = {"Whiteboard", "Document", "Desktop"};
    for (int i = 0; i < 3; ++i) {
      // Only the first row gets a picture, so rows with and without an icon are both present.
      auto* cell = new ZVMenuCell(titles[i], i == 0 ? NamedImage("img-loading", {18, 18}) : QImage(), QImage());
      cell->cellWithTarget(owner_.get(), [this, i] { ran_.push_back(i); });
      menu_->addMenuItem(cell);
    }
  }
  // Mouse events need window coordinates, so this takes the row's rectangle in the window and not
  // its layout frame.
  QPoint RowCentre(int i) const { return menu_->rowRectInWindow(i).center().toPoint(); }

  std::unique_ptr<QWidget> owner_;
  std::unique_ptr<ZVMenuController> menu_;
  std::vector<int> ran_;
};

TEST_F(PopupMenu, FirstRowAddedIsDrawnLowestAndHoverPaintsItBlue) {
  menu_->showWindow();
  QWidget* window = menu_->window();
  EXPECT_EQ(window->size(), QSize(170, 102));
  // Flipped from the layout: the row's top is at 0.5 + 30 = 30.5 from the bottom of the 92-high
  // view, so 5 + 92 - 30.5 = 66.5 in the window.
  EXPECT_EQ(menu_->rowRectInWindow(0), QRectF(0, 66.5, 170, 30));
  EXPECT_EQ(menu_->rowRectInWindow(2), QRectF(0, 5.5, 170, 30));

  controls_test::MoveMouse(window, RowCentre(0));
  EXPECT_EQ(menu_->hotRow(), 0);
  const QImage shot = controls_test::Grab(*window);
  EXPECT_TRUE(controls_test::Near(shot.pixel(150, 80), 0x23, 0x91, 0xe5, 2));  // hot row
  EXPECT_TRUE(controls_test::Near(shot.pixel(150, 20), 255, 255, 255, 2));     // top row, not hot
  // The divider between the two lower rows, at y 66..66.5 on screen.
  EXPECT_LT(qRed(shot.pixel(150, 66)), 250);
  // y 2 is above the first 5 points' end, so no row is under the mouse and the highlight has to
  // go.
  controls_test::MoveMouse(window, QPoint(150, 2));  // the margin
  EXPECT_EQ(menu_->hotRow(), -1);
}

TEST_F(PopupMenu, ClickRunsTheRowsActionAndClicksElsewhereCloseIt) {
  menu_->showWindow();
  QWidget* window = menu_->window();
  QTest::mouseClick(window, Qt::LeftButton, {}, RowCentre(2));
  EXPECT_EQ(ran_, std::vector<int>{2});
  EXPECT_TRUE(window->isVisible());  // a row click alone does not close
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(150, 2));  // own window, outside rows
  EXPECT_EQ(ran_.size(), 1u);
  EXPECT_TRUE(window->isVisible());

  // A click in another window closes the menu and still reaches its target.
  struct Counting : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
  } other;
  other.resize(50, 50);
  other.show();
  // The right button is used here: closing is not tied to a left click.
  QTest::mouseClick(&other, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(other.presses, 1);

  // Shown again, it works again.
  menu_->showWindow();
  QTest::mouseClick(window, Qt::LeftButton, {}, RowCentre(1));
  // The 2 is left from the first click; the second showing adds just the 1.
  EXPECT_EQ(ran_, (std::vector<int>{2, 1}));
}

TEST_F(PopupMenu, KeyboardMovesTheHighlightAndRunsTheRow) {
  menu_->showWindow();
  QWidget* window = menu_->window();
  // Down lowers the index, because the highest index is drawn on top.
  QTest::keyClick(window, Qt::Key_Down);  // from nothing: the top row
  EXPECT_EQ(menu_->hotRow(), 2);
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_EQ(menu_->hotRow(), 1);
  QTest::keyClick(window, Qt::Key_Up);
  // The first Up returns to the top row; the second has nowhere to go and must not wrap round to
  // the bottom.
  QTest::keyClick(window, Qt::Key_Up);
  EXPECT_EQ(menu_->hotRow(), 2);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(ran_, std::vector<int>{2});
  // Return ran the action but, like a click, is not relied on to close the menu; Escape is what
  // closes it.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(PopupMenu, TextsChangeOnlyWhenThereIsOneForEveryRow) {
  // Two texts for three rows change nothing at all, not even the first two; of four texts the
  // surplus one is ignored.
  menu_->languageChanged({"a", "b"});
  EXPECT_EQ(menu_->row(0).title(), "Whiteboard");
  menu_->languageChanged({"a", "b", "c", "d"});
  EXPECT_EQ(menu_->row(0).title(), "a");
  EXPECT_EQ(menu_->row(2).title(), "c");
}

TEST_F(PopupMenu, AnActionMayDestroyTheMenuAndAGoneTargetRunsNothing) {
  auto* cell = new ZVMenuCell("Close", {}, {});
  // The action destroys the controller while its own click is still being handled, so nothing may
  // touch the menu after the action returns.
  cell->cellWithTarget(owner_.get(), [this] { menu_.reset(); });
  menu_->addMenuItem(cell);
  menu_->showWindow();
  QWidget* window = menu_->window();
  QTest::mouseClick(window, Qt::LeftButton, {}, RowCentre(3));
  EXPECT_EQ(menu_, nullptr);
  // Carries out deletions postponed with deleteLater now, so that a fault in them would surface
  // inside this test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  auto target = std::make_unique<QObject>();
  bool ran = false;
  ZVMenuCell orphan("x", {}, {});
  orphan.cellWithTarget(target.get(), [&] { ran = true; });
  // The target dies before the cell is performed; the cell must notice this and skip the action.
  target.reset();
  orphan.Perform();
  EXPECT_FALSE(ran);
}

TEST_F(PopupMenu, AnEmptyMenuShowsOnlyItsMargins) {
  ZVMenuController empty;
  empty.showWindow();
  // With no rows the view is still one divider high, and 0.5 + 10 = 10.5 becomes 11 whole points.
  EXPECT_EQ(empty.window()->height(), 11);
  QTest::mouseClick(empty.window(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(empty.hotRow(), -1);
}

}  // namespace
}  // namespace zvcontrols
