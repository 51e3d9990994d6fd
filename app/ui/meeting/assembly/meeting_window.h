// MeetingWindowAssembly: the whole meeting window of the running meeting.
// It makes the process's meeting window controller over the real panels
// (MainFramePanelFactory), the meeting-room adaptor, the meeting data, the
// recorder and the main menu it is given, puts the widgets on it, shows the
// window and starts the meeting; and it takes all of it down again when the
// meeting window asks to be closed and dropped (leaving, being removed, the
// room closing).
//
//   MeetingWindowAssembly meeting(env);
//   if (!meeting.open()) ...;                     // no core: nothing opened
//   // or in steps: meeting.make(); meeting.show(); meeting.startMeetingRoom();
//   ... the person leaves through the quit sheet:  env.closed() runs
//
// A meeting window that loses its session leaves to the one that replaces
// it (once the start-up window has entered the room again) what the person
// had: the window's place and size, and, when the room is the same one, the
// chat so far and their own microphone and cameras (asked of the room again
// once the meeting runs). A meeting the person enters of their own in
// between (the reconnection given up, or left for a link) gets none of it:
// the start-up window says so (forgetLostMeeting) before it makes one.
//
// Ownership: owns the widgets; the controller is the process's singleton
// (DVNZVWndMainFrameCtrl::instance()), made by open and destroyed by drop.
// Borrows the data container, timers and menu of the environment.
// Threads: main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/meeting/assembly/main_frame_panel_factory.h"
#include "app/ui/meeting/chat/chat_history.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/frame/frame_services.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/reconnect_keep.h"

class QWidget;

namespace zvframe {

struct MeetingWindowEnv {
  MainFramePanelEnv panels;
  // Borrowed; null: a menu that does nothing.
  ZVMainMenuController* mainMenu = nullptr;
  // The window's services; closeAndDrop is this object's own (it closes
  // the window and drops the controller on a later turn, then tells
  // `closed`), and an empty post runs work on Qt's next turn.
  FrameServices services;
  std::function<void()> closed;
  // Told once the window's widgets exist (before it shows).
  std::function<void(QWidget* window)> windowMade;
};

class MeetingWindowAssembly {
 public:
  explicit MeetingWindowAssembly(MeetingWindowEnv env);
  // Closes and drops what is still open.
  ~MeetingWindowAssembly();
  MeetingWindowAssembly(const MeetingWindowAssembly&) = delete;
  MeetingWindowAssembly& operator=(const MeetingWindowAssembly&) = delete;

  // The three steps of the start-up window's success: make the controller
  // and its widgets (false, and nothing made, when the conference core is
  // not running or another meeting window exists), show the window, start
  // the meeting at the core. open() runs all three.
  bool make();
  void show();
  void startMeetingRoom();
  bool open();
  bool isOpen() const { return window_ != nullptr; }
  // The next make() is an entry of the person's own, not the lost
  // meeting's reconnection: it gets nothing of what that meeting kept.
  void forgetLostMeeting() { kept_.reset(); }

  DVNZVWndMainFrameCtrl* frame() const { return frame_; }
  MainFrameWindow* window() const { return window_.get(); }

  // The shell's calls.
  void quitMeetingRoom();
  void close();
  // Closes the window once another window of the program is on the screen
  // (the login or start-up window of a launch link handed to the running
  // meeting), then drops it, so the person never looks at no window while
  // the next one is being mapped. A window not on the screen goes at once;
  // make() and drop() end the wait. Quit the meeting first.
  void closeOnceAnotherWindowShows();
  // Whether the window waits for the next one to show before it goes.
  bool isLeaving() const { return leaving_; }
  // Deletes the widgets and destroys the controller.
  void drop();
  void languageChanged();
  void orderFront();

 private:
  // Closes and drops a window that waits for the next one to show.
  void finishLeaving();
  // The lost meeting's window is still here: what the next one gets back.
  void KeepForReconnection();
  void LeaveOnceAnotherWindowShows(bool tellClosed);

  MeetingWindowEnv env_;
  DVNZVWndMainFrameCtrl* frame_ = nullptr;
  std::unique_ptr<MainFrameWindow> window_;
  bool loaded_ = false;
  bool leaving_ = false;  // closing once the next window shows
  bool tellClosed_ = false;  // the leaving was the window's own (closeAndDrop)
  struct Kept {
    uint64_t room = 0;  // 0: not known
    OwnMedia media;
    std::optional<MainFrameWindow::Place> place;
    std::vector<zvchat::ChatLine> chat;
  };
  // From a lost session to the next make(), unless forgotten before it.
  std::optional<Kept> kept_;
  // From make() to startMeetingRoom().
  std::optional<OwnMedia> mediaToRestore_;
  QPointer<zvchat::DVNZVViewChatCtrl> chat_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvframe
