// The meeting window as the shell sees it: the main menu handed to the
// meeting window (its meeting and layout items pointed at the window while
// a meeting runs), and the shell's MeetingWindow over the assembled meeting
// window.
//
//   FrameMainMenu frameMenu(&menu);
//   ShellMeetingWindow meeting(env_with(&frameMenu));
//   meeting.open();                       // the start-up window's success
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/shell/shell_windows.h"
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

// The shell's meeting window: opened by the start-up window's success,
// left by the shell when a new launch link arrives or the client quits.
class ShellMeetingWindow : public MeetingWindow {
 public:
  explicit ShellMeetingWindow(zvframe::MeetingWindowEnv env) : assembly_(std::move(env)) {}
  // Opens the meeting window over the current meeting; false when it could
  // not (no core, or one is open).
  bool open() { return assembly_.open(); }
  bool isOpen() const { return assembly_.isOpen(); }
  zvframe::MeetingWindowAssembly& assembly() { return assembly_; }

  void languageChanged() override { assembly_.languageChanged(); }
  void orderFront() override { assembly_.orderFront(); }
  void quitMeetingRoom() override { assembly_.quitMeetingRoom(); }
  void close() override { assembly_.close(); }
  void destroyMainFrame() override { assembly_.drop(); }

 private:
  zvframe::MeetingWindowAssembly assembly_;
};

}  // namespace zvshell
