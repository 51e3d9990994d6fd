// The meeting window as the shell sees it: the main menu handed to the
// meeting window (its meeting and layout items pointed at the window while
// a meeting runs), and the shell's MeetingWindow over the assembled meeting
// window.
//
//   FrameMainMenu frameMenu(&menu);
//   ShellMeetingWindow meeting(env_with(&frameMenu));
//   services.mainFrame = &meeting;         // the start-up window opens it
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/shell/shell_windows.h"
#include "app/ui/login/login_services.h"
#include "app/ui/meeting/assembly/meeting_window.h"
#include "app/ui/meeting/frame/frame_panels.h"

namespace zvshell {

class ZVMainMenuController;

// The meeting window's main-menu interface over the shell's menu.
// Borrows the menu, which outlives it.
class FrameMainMenu : public zvframe::ZVMainMenuController {
 public:
  explicit FrameMainMenu(zvshell::ZVMainMenuController* menu) : menu_(menu) {}
  void setEnabledMeetingMenu(bool enabled) override;
  void setEnabledLayoutMenu(bool enabled) override;
  void updateChairMenuItem(bool enabled, bool isChair) override;
  void updateMainMenuItem(bool enabled, uint8_t dataState) override;
  void updateSpeakerMenuItem(bool enabled, uint8_t audioState) override;
  void updateDesktopShareMenuItem(bool enabled, uint8_t shareState) override;
  void setWhiteBoardEnabled(bool enabled) override;
  void setMeetingTarget(zvframe::MainMenuTarget* target) override;
  void initSplitScreenMenu() override;
  void setWndState(const zvmodels::RoomWndStateObj& state) override;

 private:
  zvshell::ZVMainMenuController* menu_;
};

// The meeting window's way on after its session was lost: the start-up
// window enters the room again in reconnect mode (the login window when
// there is no start-up window), so a window says what happens while the
// meeting window closes. Prints "zorvex: the meeting's connection was lost;
// entering the room again" once the start-up window is shown.
void ReconnectThroughStartup();

// Tells the windows' hand-over (zvcontrols::LeaveOnceAnotherWindowShows)
// whether a window is mapped and viewable on the X display, asked of the
// X server itself; nothing to ask without X (Qt's offscreen platform).
void InstallWindowOnScreenProbe();

// The meeting window as the shell and the start-up window use it: opened
// by the start-up window's success (made, shown, started), left by the
// shell when a new launch link arrives or the client quits.
class ShellMeetingWindow : public MeetingWindow, public zvlogin::MainFrameWindow {
 public:
  explicit ShellMeetingWindow(zvframe::MeetingWindowEnv env) : assembly_(std::move(env)) {}
  bool isOpen() const { return assembly_.isOpen(); }
  zvframe::MeetingWindowAssembly& assembly() { return assembly_; }

  // The start-up window's calls.
  void initAction() override { assembly_.make(); }
  void showZVWindow() override { assembly_.show(); }
  void startMeetingRoom() override { assembly_.startMeetingRoom(); }
  void forgetLostMeeting() override { assembly_.forgetLostMeeting(); }
  bool bExistInstance() const override { return assembly_.isOpen(); }
  QWidget* meetingWidget() const override;
  // Both sides' calls.
  void quitMeetingRoom() override { assembly_.quitMeetingRoom(); }
  // Right after close() (the shell leaving the meeting for a launch link)
  // the drop waits for close's hand-over; any other drop (a start-up's
  // failure, the program's end) is at once.
  void destroyMainFrame() override {
    const bool afterClose = std::exchange(closing_, false);
    if (afterClose && assembly_.isLeaving()) return;
    assembly_.drop();
  }
  // The shell's calls.
  void languageChanged() override { assembly_.languageChanged(); }
  void orderFront() override { assembly_.orderFront(); }
  // The window stays on the screen until the next window (the link's login
  // or start-up window) is, then goes with its controller.
  void close() override {
    assembly_.closeOnceAnotherWindowShows();
    closing_ = true;
  }

 private:
  zvframe::MeetingWindowAssembly assembly_;
  bool closing_ = false;
};

}  // namespace zvshell
