// The pop-up menu as a real window: a private Xvfb with openbox managing
// it, clicked with XTest as a person would, and the screen read back from
// the X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ui/controls/zv_menu_controller.h"
#include "platform/ui/tests/qt_wait.h"
#include "tools/testing/x_session.h"

namespace zvcontrols {
namespace {

// One X session and one Qt application on it for the program, the
// application removed before the session.
struct RealWindows {
  std::unique_ptr<testing_x::XSession> session;
  std::unique_ptr<QApplication> app;
  int argc = 1;
  char arg0[24] = "controls_x11_tests";
  char* argv[2] = {arg0, nullptr};
};

RealWindows& Env() {
  static RealWindows env;
  return env;
}

class RealWindowsTearDown : public ::testing::Environment {
 public:
  void TearDown() override {
    Env().app.reset();
    Env().session.reset();
  }
};
[[maybe_unused]] const auto* const g_teardown = ::testing::AddGlobalTestEnvironment(new RealWindowsTearDown);

class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Generous: on a loaded machine the window manager can take seconds to
// frame a new window.
bool Spin(const std::function<bool()>& done) { return qt_test::SpinUntil(done, std::chrono::seconds(30)); }

class RealWindowMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    RealWindows& env = Env();
    if (!env.session) {
      env.session = std::make_unique<testing_x::XSession>();
      if (!env.session->Ok()) return;
      setenv("DISPLAY", env.session->display_name(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      env.app = std::make_unique<QApplication>(env.argc, env.argv);
    }
    if (!env.session->Ok()) GTEST_SKIP() << env.session->error();
  }
  testing_x::XClient& X() { return Env().session->client(); }
  // A window's id once it is on screen, while Qt's loop keeps running.
  uint64_t Find(const char* title) {
    uint64_t id = 0;
    Spin([&] { return (id = X().FindWindow(title, 50)) != 0; });
    return id;
  }
};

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
