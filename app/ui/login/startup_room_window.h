// The room start-up window: shows the core's start-up progress while the
// client enters a room, asks for the room password when the room wants one
// (counting the attempts), takes the update check's result when the login
// window left it here, and on success opens the meeting window. Cancel or
// failure goes back: to the login window for a room login or a link, else
// through a new login to the room list.
//
// Ownership: owned by LoginWindows; owns its window, its state adaptor and,
// after a launch link, its update adaptor. Threads: main thread only; the
// analytics update check runs on a worker with a time-out and posts back.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/update/update_adaptors.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/named_timers.h"
#include "app/ui/controls/zv_window_controller.h"
#include "app/ui/login/login_road.h"
#include "app/ui/login/login_services.h"
#include "app/ui/login/reconnect_landing.h"
#include "app/ui/login/reconnect_rules.h"
#include "app/ui/login/update_prompt.h"

class QDialog;
class QLabel;
class QLineEdit;

class QPushButton;

namespace zvcontrols {
class ZVLoading;
}

namespace zvlogin {

class DVNZVWndStartupRoomCtrl : public zvcontrols::ZVWindowController, public zvadaptors::StartupRoomStateDelegate {
 public:
  static constexpr const char* kUpdateCheckTimerName = "updateVersionTimeout";
  static constexpr const char* kReconnectTimerName = "reconnectAgain";
  // How long the start-up window of a rebuilt meeting stays at most while
  // the new meeting window is on its way to the screen.
  static constexpr int kMeetingWindowWaitMs = 30000;

  DVNZVWndStartupRoomCtrl(LoginRoad* road, LoginServices* services);
  ~DVNZVWndStartupRoomCtrl() override;

  static DVNZVWndStartupRoomCtrl* instance();

  void initAction();
  void onBeforShowWindow() override;
  void languageChanged() override;
  void onAfterShowWindow() override;
  void setIsReconnectModel(bool reconnect) { isReconnectModel_ = reconnect; }
  bool isReconnectModel() const { return isReconnectModel_; }
  bool isStartingUpRoom() const { return isStartingUpRoom_; }
  uint64_t inputPsdCount() const { return inputPsdCount_; }
  zvadaptors::StartUpRoomStateAdaptor* startupRoomActionAdaptor() const { return startupRoomActionAdaptor_.get(); }
  void startMeetingRoom();
  void startupMeetingRoom();
  void quitStartup();
  // The meeting's session was lost for good: the room is entered again
  // from the start (front login, room login, media) in reconnect mode, the
  // window showing the progress meanwhile. Success opens a new meeting
  // window. An attempt that fails for the server's sake (away, gone
  // meanwhile, silent, not ready to admit) is made again after a pause for
  // as long as the server was heard from lately (ReconnectRetry); then,
  // or on an answer that asking again cannot change, the window says why
  // in one message, its indicator gone, and its answer leads to the login
  // window.
  void reconnectMeetingRoom();
  const ReconnectRetry& reconnectRetry() const { return reconnect_; }

  // StartupRoomStateDelegate.
  void OnUserCancel() override {}
  void OnSessionClosed() override;
  void OnSessionCreateFailed() override;
  void OnState(int64_t state) override;
  bool InputRoomPassword() override;
  bool OnNeedUpdate(bool, const std::string&, const std::vector<std::string>&) override { return false; }
  void OnActionResult(int64_t result) override;

  // ClientUpdateDelegate, reached through updateDelegate().
  zvadaptors::ClientUpdateDelegate* updateDelegate();
  void onClientNotNeedUpdate();
  void onClientNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls);
  void onCheckUpdateFail(int64_t reason);
  void onUpdateReturnCode(int response);
  void updateVersionWithCompanyID(uint64_t companyId, const std::string& productId);

  void onEnterPsdOK();
  void onEnterPsdCancel();

  QLabel* stateLabel() const { return lab_State; }
  zvcontrols::ZVLoading* loadingIndicator() const { return load_Load; }
  QDialog* passwordSheet() const { return wnd_NeedPsd; }
  QLineEdit* passwordEdit() const { return edit_RoomPsd; }
  QLabel* wrongPasswordHint() const { return lab_Msg; }
  QMessageBox* lastAlert() const { return lastAlert_; }
  // The message that tells where a reconnection landed, while it is open.
  QMessageBox* landingAlert() const { return landingAlert_; }
  int64_t defaultWindowWidth() const { return defaultWindowWidth_; }

 private:
  class UpdateForwarder;
  void build();
  void onNeedPsd();
  void queryConfigServerAddressesInfo();
  void enterMeetingRoom();
  // Back from the start-up: to the login window, or through a new login
  // with its form when `loginAgain` and the login was an account's (see
  // LoginRoad::backFromStartup).
  void backToRoomList(bool loginAgain = true);
  // A reconnection's attempt failed: true when it is made again after the
  // pause (the window says it reconnects meanwhile), false when the
  // reconnection gives up or none runs.
  bool reconnectAgain(ReconnectRetry::Failure failure, int64_t result);
  // The reconnection is over: no attempt pending.
  void endReconnect();
  // The update check under way, if any, is no longer this start-up's: its
  // answer (or its time-out) enters no meeting.
  void dropUpdateCheck();
  void exitStartMeeting();
  void showMsg(const QString& text);
  // The progress label's text; a text that no longer fits widens the
  // window (and centres it again).
  void showStateText(const QString& text);
  // Every alert of this window goes through here: it takes the place of
  // one still open, and `done` runs only for an alert of the start-up that
  // is still on (see dropAlert).
  void showAlert(const zvcontrols::AlertSpec& spec, std::function<void(int)> done);
  // A start-up that ends or begins again takes its open alert away
  // unanswered: the answer would act on a start-up that is over (going
  // back to the login window in the middle of the next one).
  void dropAlert();
  void showErrorByErrorCode(bool custom, int64_t code);
  // Keeps where the entered meeting landed; after a reconnection, what
  // changed against the lost meeting becomes the note told once the
  // meeting window shows (tellLanding).
  void noteLanding();
  void tellLanding();
  void openAll(const std::vector<std::string>& urls);
  void analyticsUpdateAnswered(uint64_t generation, const std::map<std::string, std::string>& reply);

  LoginRoad* road_;
  LoginServices* services_;
  zvcontrols::NamedTimers timers_;
  bool isReconnectModel_ = false;
  bool isStartingUpRoom_ = false;
  // The update check runs beside a start-up that does not wait for it (a
  // link's login whose entrance request failed): its failure is no reason
  // to stop the meeting.
  bool updateCheckBesideStartup_ = false;
  ReconnectRetry reconnect_;
  uint64_t inputPsdCount_ = 0;
  int64_t defaultWindowWidth_ = 0;
  std::unique_ptr<zvadaptors::StartUpRoomStateAdaptor> startupRoomActionAdaptor_;
  std::unique_ptr<zvadaptors::ClientUpdateAdaptor> clientUpdateAction_;
  std::unique_ptr<UpdateForwarder> updateForwarder_;
  UpdatePrompt prompt_;
  AnalyticsUpdatePrompt analyticsPrompt_;
  uint64_t updateGeneration_ = 0;
  QPointer<QMessageBox> lastAlert_;
  // The last meeting entered, and what the person is to be told about a
  // reconnection that landed elsewhere (empty: nothing).
  std::optional<RoomLanding> entered_;
  QString landingNote_;
  QPointer<QMessageBox> landingAlert_;
  uint64_t alertGeneration_ = 0;
  std::shared_ptr<DVNZVWndStartupRoomCtrl*> self_;

  zvcontrols::ZVLoading* load_Load = nullptr;
  QLabel* lab_State = nullptr;
  QDialog* wnd_NeedPsd = nullptr;
  QLabel* lab_Explain = nullptr;
  QLabel* lab_RoomPsd = nullptr;
  QLineEdit* edit_RoomPsd = nullptr;
  QLabel* lab_Msg = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QPushButton* btn_Ok = nullptr;
};

}  // namespace zvlogin
