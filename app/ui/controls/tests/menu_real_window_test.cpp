// The pop-up menu as a real window: a private Xvfb with openbox managing
// it, clicked with XTest as a person would, and the screen read back from
// the X server.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>

#include <vector>

#include "app/ui/controls/tests/real_windows.h"
#include "app/ui/controls/zv_menu_controller.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvcontrols {
namespace {

class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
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

}  // namespace
}  // namespace zvcontrols
