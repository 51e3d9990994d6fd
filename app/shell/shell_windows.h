// What the shell asks of the windows it opens and closes. The windows
// themselves (login, room list, start-up, meeting) live in their own
// folders above the adaptors; the shell only knows these small interfaces,
// and the program's start-up code hands it the real windows (the shell's
// tests hand it recording ones).
//
// Threads: main thread only.
#pragma once

#include "app/shell/launch_link.h"

namespace zvshell {

// Every pre-meeting and meeting window: re-texted on a language change and
// brought to the front when the user starts the client again.
class StepWindow {
 public:
  virtual ~StepWindow() = default;
  virtual void languageChanged() = 0;
  virtual void orderFront() = 0;
};

class LoginWindow : public StepWindow {
 public:
  // Creates or re-targets the login state adaptor (cancelling a running
  // login).
  virtual void initAction() = 0;
  virtual void showZVWindow() = 0;
  // Fills the form from a launch link and starts the login.
  virtual void onLoginWithParam(UrlLoginParam param) = 0;
  // Cancels a running login and hides the loading view.
  virtual void quitLogin() = 0;
};

class RoomListWindow : public StepWindow {
 public:
  virtual void quitSelectRoom() = 0;
};

class StartupWindow : public StepWindow {
 public:
  virtual void quitStartup() = 0;
};

class MeetingWindow : public StepWindow {
 public:
  // Resets the room user defaults and leaves the meeting.
  virtual void quitMeetingRoom() = 0;
  virtual void close() = 0;
  // Releases the meeting window's singleton; the pointer the shell holds is
  // not used again.
  virtual void destroyMainFrame() = 0;
};

}  // namespace zvshell
