// The pop-up menu as a real window: a private Xvfb with openbox managing
// it, clicked with XTest as a person would, and the screen read back from
// the X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "app/ui/controls/closing_press.h"
#include "app/ui/controls/tests/real_windows.h"
#include "app/ui/controls/zv_menu_controller.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvcontrols {
namespace {

class PressCounter : public QWidget {
 public:
  int presses = 0;
  int releases = 0;
  QPoint pressedAt;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    pressedAt = event->position().toPoint();
  }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

using controls_test::Spin;

class RealWindowMenu : public controls_test::RealWindowTest {};

TEST_F(RealWindowMenu, ClickARowThenClickElsewhereToClose) {
  PressCounter owner;
  owner.setWindowTitle("menu owner");
  owner.resize(400, 300);
  owner.show();
  const uint64_t owner_id = Find("menu owner");
  ASSERT_NE(owner_id, 0u);

  ZVMenuController menu(&owner);
  std::vector<int> ran;
  const char* titles[] = {"Whiteboard", "Document", "Desktop"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new ZVMenuCell(titles[i], {}, {});
    row->cellWithTarget(&owner, [&ran, i] { ran.push_back(i); });
    menu.addMenuItem(row);
  }
  QWidget* window = menu.window();
  window->setWindowTitle("pop-up menu");
  window->move(owner.mapToGlobal(QPoint(40, 40)));
  menu.showWindow();
  const uint64_t menu_id = Find("pop-up menu");
  ASSERT_NE(menu_id, 0u);

  // The middle row: clicked, it runs its action; the pointer stays on it,
  // so it is drawn hot, and the screen shows it.
  const QPoint row1 = menu.rowRectInWindow(1).center().toPoint();
  ASSERT_TRUE(X().Click(menu_id, row1.x(), row1.y()));
  ASSERT_TRUE(Spin([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(menu.hotRow(), 1);
  EXPECT_TRUE(Spin([&] {
    const auto pixel = X().Pixel(menu_id, row1.x() + 60, row1.y());
    return pixel && qt_test::Near(static_cast<QRgb>(*pixel), 0x23, 0x91, 0xe5, 6);
  }));
  EXPECT_TRUE(window->isVisible());

  // A click in the owner's window, away from the menu, closes the menu and
  // still reaches the owner.
  ASSERT_TRUE(X().Click(owner_id, 360, 260));
  ASSERT_TRUE(Spin([&] { return !window->isVisible(); }));
  EXPECT_TRUE(Spin([&] { return owner.presses == 1; }));
  EXPECT_EQ(ran.size(), 1u);
}

// Qt's pop-up menu under X11 takes the press that closes it; handed on,
// that press (and its release, which XTest sends at once, so the menu's
// grab still takes it) reaches the widget under the pointer, once; a press
// on the button that opened the menu only closes it.
TEST_F(RealWindowMenu, ThePressThatClosesAPopupMenuReachesTheWidgetUnderThePointer) {
  QWidget owner;
  owner.setWindowTitle("popup owner");
  owner.resize(400, 300);
  auto* opener = new QPushButton("open", &owner);
  opener->setGeometry(10, 10, 80, 30);
  auto* page = new PressCounter;
  page->setParent(&owner);
  page->setGeometry(100, 60, 280, 220);
  owner.show();
  const uint64_t owner_id = Find("popup owner");
  ASSERT_NE(owner_id, 0u);
  int opened = 0;
  QObject::connect(opener, &QPushButton::clicked, [&] { ++opened; });

  QMenu menu(&owner);
  menu.addAction("Pencil");
  menu.addAction("Marker");
  ClosingPress* press = PassOnClosingPress(&menu);
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(PassOnClosingPress(&menu), press) << "installed once";
  press->setExcept(opener);

  for (const bool handed : {true, false}) {
    SCOPED_TRACE(handed ? "a press on the page" : "a press on the opener");
    menu.popup(owner.mapToGlobal(QPoint(20, 60)));
    ASSERT_TRUE(Spin([&] { return menu.isVisible() && QApplication::activePopupWidget() == &menu; }));
    qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(200));  // the grab is taken
    const int presses = page->presses;
    if (handed) {
      ASSERT_TRUE(X().Click(owner_id, 300, 200));
      EXPECT_TRUE(Spin([&] { return page->releases == 1; })) << "the gesture's release";
      EXPECT_EQ(page->presses, presses + 1);
      EXPECT_EQ(page->pressedAt, QPoint(200, 140));
    } else {
      ASSERT_TRUE(X().Click(owner_id, 50, 25));
      ASSERT_TRUE(Spin([&] { return !menu.isVisible(); }));
      qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(300));
      EXPECT_EQ(opened, 0) << "the opener's press only closed its menu";
    }
    EXPECT_FALSE(menu.isVisible());
  }
  EXPECT_EQ(page->presses, 1);
  EXPECT_EQ(press->handedOn(), 1);
  // With no pop-up, the owner's clicks are the owner's as ever.
  ASSERT_TRUE(X().Click(owner_id, 300, 200));
  EXPECT_TRUE(Spin([&] { return page->presses == 2 && page->releases == 2; }));
  EXPECT_EQ(press->handedOn(), 1);
}

}  // namespace
}  // namespace zvcontrols
