/*
 * Connects the shell's menu with the meeting window and supplies two helpers for moving between
 * windows. Most FrameMainMenu calls pass straight to the borrowed menu, while setMeetingTarget
 * rebinds item actions as a meeting starts or ends. The layout items work differently: they look
 * up the current frame at each click. The helpers ask the X server whether a window is really
 * viewable, and lead from a lost session back to the start-up or login window.
 */
#include "app/shell/meeting_window_link.h"

#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/shell/main_menu_controller.h"
#include "app/ui/controls/window_hand_over.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/startup_room_window.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/frame/main_frame_window.h"

namespace zvshell {

void FrameMainMenu::setEnabledMeetingMenu(bool enabled) { menu_->setEnabledMeetingMenu(enabled); }

void FrameMainMenu::setEnabledLayoutMenu(bool enabled) { menu_->setEnabledLayoutMenu(enabled); }

void FrameMainMenu::updateChairMenuItem(bool enabled, bool isChair) {
  // The shell's menu takes the chair flag as a number: true goes in as 1, false as 0.
  menu_->updateChairMenuItem(enabled, isChair ? 1 : 0);
}

void FrameMainMenu::updateMainMenuItem(bool enabled, uint8_t dataState) {
  menu_->updateMainMenuItem(enabled, dataState);
}

void FrameMainMenu::updateSpeakerMenuItem(bool enabled, uint8_t audioState) {
  menu_->updateSpeakerMenuItem(enabled, audioState);
}

void FrameMainMenu::updateDesktopShareMenuItem(bool enabled, uint8_t shareState) {
  menu_->updateDesktopShareMenuItem(enabled, shareState);
}

void FrameMainMenu::setWhiteBoardEnabled(bool enabled) {
  if (menu_->menuItem_WhiteBoard) menu_->menuItem_WhiteBoard->setEnabled(enabled);
}

// The actions set here capture the raw target pointer, so the target must stay alive for as long
// as they are installed.
void FrameMainMenu::setMeetingTarget(zvframe::MainMenuTarget* t) {
  zvshell::ZVMainMenuController* m = menu_;
  if (t == nullptr) {
    for (QAction* item : {m->menuItem_SystemSet, m->menuItem_ApplyChair, m->menuItem_ApplyMain,
                          m->menuItem_ApplySpeak, m->menuItem_Share}) {
      m->setItemAction(item, nullptr);
    }
    // Outside a meeting the quit item quits the client again, as it did
    // before the meeting; left without an action it would do nothing.
    m->setItemAction(m->menuItem_Quit, [](QAction*) { QApplication::quit(); });
    m->setItemAction(m->menuItem_FullScreen, nullptr);
    // Full screen is greyed out as well as unbound; the branch for a real target enables it again.
    m->menuItem_FullScreen->setEnabled(false);
    // The branch for a real target does not restore the three layout actions. initSplitScreenMenu
    // sets them, so it has to run again after a null target before the layout items respond.
    m->setSplitScreenMenuAction(nullptr);
    m->setStandardLayoutMenuAction(nullptr);
    m->setTrainLayoutMenuAction(nullptr);
    return;
  }
  m->setItemAction(m->menuItem_SystemSet, [t](QAction*) { t->onSystemSet(); });
  m->setItemAction(m->menuItem_Quit, [t](QAction*) { t->onQuit(); });
  m->setItemAction(m->menuItem_ApplyChair, [t](QAction*) { t->onApplyChair(); });
  m->setItemAction(m->menuItem_ApplyMain, [t](QAction*) { t->onApplyMain(); });
  m->setItemAction(m->menuItem_ApplySpeak, [t](QAction*) { t->onApplySpeak(); });
  m->setItemAction(m->menuItem_Share, [t](QAction*) { t->onDesktopShare(); });
  m->setItemAction(m->menuItem_WhiteBoard, [t](QAction*) { t->createWB(); });
  m->setItemAction(m->menuItem_FullScreen, [t](QAction*) { t->onFullScreen(); });
  m->menuItem_FullScreen->setEnabled(true);
}

void FrameMainMenu::initSplitScreenMenu() {
  menu_->initSplitScreenMenu();
  // The layout items reach whichever meeting window is current, as the
  // frame's own handlers.
  menu_->setSplitScreenMenuAction([](QAction* item) {
    // Looked up at click time, so no frame pointer is kept between clicks; without a current frame
    // the click does nothing. The item's data carries the layout value, narrowed to 32 bits.
    if (auto* frame = zvframe::DVNZVWndMainFrameCtrl::instance()) {
      frame->onSplitScreenMenu(static_cast<int32_t>(item->data().toLongLong()));
    }
  });
  menu_->setStandardLayoutMenuAction([](QAction*) {
    if (auto* frame = zvframe::DVNZVWndMainFrameCtrl::instance()) frame->onStandardLayoutMenu();
  });
  menu_->setTrainLayoutMenuAction([](QAction*) {
    if (auto* frame = zvframe::DVNZVWndMainFrameCtrl::instance()) frame->onTrainLayoutMenu();
  });
}

void InstallWindowOnScreenProbe() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  // Without an X11 connection the probe is left as it was.
  if (connection == nullptr) return;
  zvcontrols::WindowOnScreenProbe() = [connection](QWidget* window) {
    // Tested first because winId() would create a native window for a widget that has none yet.
    if (window->windowHandle() == nullptr) return false;
    // The reply also flushes what Qt queued: a map request still on its
    // way is not taken for a mapped window.
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window->winId())), nullptr);
    // A missing reply, for instance for a window already destroyed, counts as not on screen.
    // Viewable is stricter than mapped: a mapped window with an unmapped ancestor does not pass.
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    // xcb allocates the reply with malloc() and leaves freeing it to the caller; free() accepts
    // the null of a failed request.
    std::free(reply);
    return viewable;
  };
}

void ReconnectThroughStartup() {
  if (zvlogin::DVNZVWndStartupRoomCtrl* startup = zvlogin::DVNZVWndStartupRoomCtrl::instance()) {
    startup->reconnectMeetingRoom();
    // For a person or a script watching the program: the line follows the
    // start-up window's showing.
    std::printf("zorvex: the meeting's connection was lost; entering the room again\n");
    // Stdout is usually fully buffered when it goes to a pipe, so a watching script would
    // otherwise see the line late.
    std::fflush(stdout);
    return;
  }
  // Reached only without a start-up window. The login window is initialised before it is shown;
  // with neither window, nothing happens.
  if (zvlogin::DVNZVWndLoginCtrl* login = zvlogin::DVNZVWndLoginCtrl::instance()) {
    login->initAction();
    login->showZVWindow();
  }
}

QWidget* ShellMeetingWindow::meetingWidget() const { return assembly_.window(); }

void FrameMainMenu::setWndState(const zvmodels::RoomWndStateObj& state) { menu_->setWndState(state); }

}  // namespace zvshell
