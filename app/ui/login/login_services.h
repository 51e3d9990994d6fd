// What the windows before the meeting need of the application around them,
// handed in once (LoginWindows), so that the program and the tests give the
// same windows different surroundings: the meeting data, the user defaults,
// the main thread's timers and loop, the entrance manager, the meeting
// window they open, the analytics update check, and the ways to open an
// address and to quit.
//
// Threads: main thread only, except UpdateInformationQuery.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/main_run_loop.h"
#include "platform/one_shot_timers.h"
#include "platform/user_defaults.h"

class QWidget;

class CConfDataContainer;
namespace zvadaptors {
class ConfDataContainerAdaptor;
}

namespace zvlogin {

class MeetingFrontManager;

// The meeting main window as the start-up window and the alerts use it:
// prepared, shown and started on success; left and destroyed when an error
// is confirmed while it exists.
class MainFrameWindow {
 public:
  virtual ~MainFrameWindow() = default;
  virtual void initAction() = 0;
  virtual void showZVWindow() = 0;
  virtual void startMeetingRoom() = 0;
  virtual bool bExistInstance() const = 0;
  virtual void quitMeetingRoom() = 0;
  virtual void destroyMainFrame() = 0;
  // The meeting window itself, for a message on top of it; null while
  // there is none.
  virtual QWidget* meetingWidget() const { return nullptr; }
  // The meeting about to be made is entered anew, not a lost one entered
  // again: what the lost meeting kept for its reconnection (the person's
  // own microphone and cameras among it) does not come back in it.
  virtual void forgetLostMeeting() {}
};

// The analytics agent's update query: posts the query and answers the reply's
// fields ("flag", "hasNewVersion", "optionalUpdate", "msg", "newVersion",
// "title", "desc", "updateUrl"); empty on failure. It blocks; it is called on
// a worker thread, never on the main thread. Any thread.
class UpdateInformationQuery {
 public:
  virtual ~UpdateInformationQuery() = default;
  virtual std::map<std::string, std::string> updateInformationWithServerUrl(
      const std::string& serverUrl, const std::string& appKey, const std::string& curVersion, uint64_t bpartnerId,
      const std::string& language, const std::string& productId, bool bSendPureJson) = 0;
};

struct LoginServices {
  CConfDataContainer* data = nullptr;  // null: the process's meeting data
  zvadaptors::ConfDataContainerAdaptor* container = nullptr;
  platform::UserDefaults* defaults = nullptr;
  platform::OneShotTimers* clock = nullptr;
  platform::MainRunLoop::Handle main;
  MeetingFrontManager* front = nullptr;
  MainFrameWindow* mainFrame = nullptr;
  std::shared_ptr<UpdateInformationQuery> updateQuery;  // null: no analytics check
  double updateQueryTimeoutSeconds = 5.0;
  // Opens an address with the desktop's handler (xdg-open when unset).
  std::function<void(const std::string&)> openUrl;
  // Ends the application (QCoreApplication::quit when unset).
  std::function<void()> terminate;
  // The wall clock of the login's clock check (the current time when unset).
  std::function<QDateTime()> now;
  // The feature configuration: the local features after an address query,
  // the company's network features when the room starts, and clearing what
  // the previous login or room set. Unset: nothing to do.
  std::function<void()> localFeatureSet;
  std::function<void(uint64_t companyId)> obtainNetworkFeatureWithCompanyID;
  std::function<void()> clearConfigChannel;
  // Reports this device as in a meeting of the room's company once the
  // meeting window opens; returns at once. Unset: nothing reported.
  std::function<void(uint64_t companyId)> uploadDeviceInfos;
  // Told first when the core's room login succeeded (on the main thread),
  // before the meeting window is made: the program times the window's
  // first picture from here. Unset: nothing to tell.
  std::function<void()> roomLoginSucceeded;
  // Told when an attempt to enter a lost meeting's room again failed:
  // the failures so far and whether another attempt follows (false: the
  // reconnection gave up). Unset: nothing to tell.
  std::function<void(int failures, bool again)> reconnectAttemptFailed;
};

// Opens `url` with xdg-open, detached; false when it could not be started.
bool OpenWithDesktop(const std::string& url);

}  // namespace zvlogin
