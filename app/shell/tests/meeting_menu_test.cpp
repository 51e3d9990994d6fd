// The main menu as the meeting window drives it through its own menu
// interface: while a meeting runs the meeting items reach the meeting
// window's handlers; once it is unwired they reach nothing (the whiteboard
// item keeps its target), and the role items show the window's states. The
// full-screen item is the window's toggle, on F11.
#include <gtest/gtest.h>

#include <QAction>

#include <string>
#include <vector>

#include "app/shell/main_menu_controller.h"
#include "app/shell/meeting_window_link.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvshell {
namespace {

class Target : public zvframe::MainMenuTarget {
 public:
  void onSystemSet() override { calls.push_back("systemSet"); }
  void onQuit() override { calls.push_back("quit"); }
  void onApplyChair() override { calls.push_back("chair"); }
  void onApplyMain() override { calls.push_back("main"); }
  void onApplySpeak() override { calls.push_back("speak"); }
  void onDesktopShare() override { calls.push_back("share"); }
  void createWB() override { calls.push_back("whiteboard"); }
  void onSplitScreenMenu(int32_t split) override { calls.push_back("split " + std::to_string(split)); }
  void onStandardLayoutMenu() override { calls.push_back("standard"); }
  void onTrainLayoutMenu() override { calls.push_back("train"); }
  void onFullScreen() override { calls.push_back("full screen"); }
  std::vector<std::string> calls;
};

class MeetingMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("meeting_menu_test");
    ZVMainMenuController::Sources sources;
    sources.isPublicLoginType = [] { return false; };
    menu_ = std::make_unique<ZVMainMenuController>(std::move(sources));
    menu_->initAction();
    menu_->languageChanged();
    frame_menu_ = std::make_unique<FrameMainMenu>(menu_.get());
  }
  std::unique_ptr<ZVMainMenuController> menu_;
  std::unique_ptr<FrameMainMenu> frame_menu_;
};

TEST_F(MeetingMenuTest, MeetingItemsReachTheWindowOnlyWhileWired) {
  struct Case {
    QAction* ZVMainMenuController::*item;
    const char* call;
  };
  const Case cases[] = {
      {&ZVMainMenuController::menuItem_SystemSet, "systemSet"},
      {&ZVMainMenuController::menuItem_Quit, "quit"},
      {&ZVMainMenuController::menuItem_ApplyChair, "chair"},
      {&ZVMainMenuController::menuItem_ApplyMain, "main"},
      {&ZVMainMenuController::menuItem_ApplySpeak, "speak"},
      {&ZVMainMenuController::menuItem_Share, "share"},
      {&ZVMainMenuController::menuItem_WhiteBoard, "whiteboard"},
      {&ZVMainMenuController::menuItem_FullScreen, "full screen"},
  };
  Target target;
  frame_menu_->setEnabledMeetingMenu(true);
  frame_menu_->setMeetingTarget(&target);
  for (const Case& c : cases) {
    target.calls.clear();
    ((*menu_).*c.item)->trigger();
    EXPECT_EQ(target.calls, std::vector<std::string>{c.call});
  }

  frame_menu_->setMeetingTarget(nullptr);
  for (const Case& c : cases) {
    if (c.item == &ZVMainMenuController::menuItem_Quit) continue;  // would quit the client now
    target.calls.clear();
    ((*menu_).*c.item)->trigger();
    const bool keeps = c.item == &ZVMainMenuController::menuItem_WhiteBoard;
    EXPECT_EQ(target.calls.size(), keeps ? 1u : 0u) << c.call;
  }
}

// The Window menu's full-screen item carries the desktop's key, F11, and
// is on only while a meeting window is wired to it.
TEST_F(MeetingMenuTest, TheFullScreenItemHasF11AndIsOnOnlyInAMeeting) {
  QAction* item = menu_->menuItem_FullScreen;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F11));
  // The English title with its access key's mark taken out.
  EXPECT_EQ(item->text().remove(QLatin1Char('&')),
            zvcontrols::ZVCommonString::getCommonStringByKey("mainmenu_MenuItem_FullScreen"));
  EXPECT_TRUE(menu_->menuAt(4)->actions().contains(item)) << "in the Window menu";
  EXPECT_FALSE(item->isEnabled());
  Target target;
  frame_menu_->setMeetingTarget(&target);
  EXPECT_TRUE(item->isEnabled());
  frame_menu_->setMeetingTarget(nullptr);
  EXPECT_FALSE(item->isEnabled());
}

TEST_F(MeetingMenuTest, RoleItemsShowTheWindowsStates) {
  using zvcontrols::ZVCommonString;
  frame_menu_->updateChairMenuItem(true, true);
  // The title says it; no tick beside "Release Chair".
  EXPECT_FALSE(menu_->menuItem_ApplyChair->isChecked());
  EXPECT_EQ(menu_->menuItem_ApplyChair->text().remove(QLatin1Char('&')),
            ZVCommonString::getCommonStringByKey("mainmenu_MenuItem_GiveupChair"));
  frame_menu_->updateChairMenuItem(false, false);
  EXPECT_FALSE(menu_->menuItem_ApplyChair->isEnabled());
  EXPECT_EQ(menu_->menuItem_ApplyChair->text().remove(QLatin1Char('&')),
            ZVCommonString::getCommonStringByKey("mainmenu_MenuItem_ApplyChair"));
  frame_menu_->updateMainMenuItem(true, 2);
  EXPECT_EQ(menu_->menuItem_ApplyMain->text().remove(QLatin1Char('&')),
            ZVCommonString::getCommonStringByKey("mainmenu_MenuItem_GiveupMain"));
  frame_menu_->setWhiteBoardEnabled(false);
  EXPECT_FALSE(menu_->menuItem_WhiteBoard->isEnabled());
}

}  // namespace
}  // namespace zvshell
