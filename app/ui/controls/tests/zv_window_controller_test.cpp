#include "app/ui/controls/zv_window_controller.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

class RecordingController : public ZVWindowController {
 public:
  RecordingController() : ZVWindowController(new QWidget) { window()->resize(300, 200); }
  std::vector<std::string> calls;
  void onBeforShowWindow() override { calls.push_back(window()->isVisible() ? "before:shown" : "before"); }
  void languageChanged() override { calls.push_back("language"); }
  void onAfterShowWindow() override { calls.push_back(window()->isVisible() ? "after:shown" : "after"); }
};

class WindowController : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(WindowController, HooksRunInOrderOnlyWhenTheWindowWasHidden) {
  RecordingController ctrl;
  ctrl.showZVWindow();
  EXPECT_EQ(ctrl.calls, (std::vector<std::string>{"before", "language", "after:shown"}));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((ctrl.window()->frameGeometry().center() - screen.center()).manhattanLength(), 4);

  // Shown already: only brought to the front, not centred again.
  ctrl.window()->move(3, 4);
  ctrl.calls.clear();
  ctrl.showZVWindow();
  EXPECT_TRUE(ctrl.calls.empty());
  EXPECT_EQ(ctrl.window()->pos(), QPoint(3, 4));

  ctrl.window()->hide();
  ctrl.showZVWindow();
  EXPECT_EQ(ctrl.calls.size(), 3u);
}

TEST_F(WindowController, SheetsOpenAtTheTopOfTheContent) {
  RecordingController ctrl;
  ctrl.window()->resize(400, 500);
  for (double proposed_y : {0.0, 120.0, -7.0}) {
    const QRectF at = ctrl.window_willPositionSheet(QRectF(10, proposed_y, 300, 200));
    EXPECT_EQ(at, QRectF(10, 500, 300, 200));
  }
}

TEST_F(WindowController, AWindowDeletedElsewhereIsNotDeletedTwice) {
  RecordingController ctrl;
  delete ctrl.window();
  EXPECT_EQ(ctrl.window(), nullptr);
  ctrl.showZVWindow();  // nothing to show, nothing run
  EXPECT_TRUE(ctrl.calls.empty());
}

}  // namespace
}  // namespace zvcontrols
