// The login window: account login (user name and password) or room login
// (room number and nickname), with histories, a sheet for a custom server,
// a loading view while the login runs, the entrance and address query, the
// core's login state and update check, and the hand-over to the room list
// or the room start-up window. A launch link's values arrive through
// onLoginWithParam and go straight to the start-up window.
//
// The form's rules are in login_rules.h; this class lays the window out and
// runs the steps. Alerts are sheets of the window; every step runs on the
// main thread (the address query's callback arrives there).
//
// Ownership: owned by LoginWindows; owns its window, its state adaptor and
// its update adaptor. Threads: main thread only.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/update/update_adaptors.h"
#include "app/models/params/config_objs.h"
#include "app/ui/controls/zv_switch_ctrl.h"
#include "app/ui/controls/zv_window_controller.h"
#include "app/ui/login/login_road.h"
#include "app/ui/login/login_rules.h"
#include "app/ui/login/login_services.h"
#include "app/ui/login/update_prompt.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;


namespace zvcontrols {
class ZVComboBox;
class ZVLoading;
}

namespace zvlogin {

class DVNZVWndLoginCtrl : public zvcontrols::ZVWindowController,
                          public zvcontrols::ZVSwitchCtrlDelegate,
                          public zvadaptors::LoginStateDelegate {
 public:
  DVNZVWndLoginCtrl(LoginRoad* road, LoginServices* services);
  ~DVNZVWndLoginCtrl() override;

  static DVNZVWndLoginCtrl* instance();

  void initAction();
  void languageChanged() override;
  void onAfterShowWindow() override;
  // Puts the keyboard focus into the shown form's first field to type.
  void focusFirstField();
  void quitLogin();
  void onLoginWithParam(UrlLoginParam param);
  void resetLoginInfoAfterUrlLogin();
  bool isLoginWithParam() const { return isLoginWithParam_; }

  // User actions.
  void onLogin();
  void onNetSet();
  void onSetServerAddr();
  void onSetLoginOk();
  void onSetLoginCancel();
  void onOnlineHelp();
  void onActive(int64_t index, int64_t sender_tag) override;
  void onUpdateReturnCode(int response);

  // LoginStateDelegate.
  void OnSessionClosed() override;
  void OnSessionCreateFailed() override;
  bool OnNotNeedUpdate() override;
  bool OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls) override;
  void OnActionResult(int64_t result) override;
  // ClientUpdateDelegate (through a small forwarder).
  void onClientNotNeedUpdate();
  void onClientNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls);
  void onCheckUpdateFail(int64_t reason);

  zvmodels::LoginParamObj& loginParam() { return loginParam_; }
  zvmodels::NetworkParamObj& networkParam() { return networkParam_; }
  zvadaptors::ClientUpdateAdaptor* clientUpdateAction() const { return clientUpdateAction_.get(); }
  std::unique_ptr<zvadaptors::ClientUpdateAdaptor> takeClientUpdateAction() { return std::move(clientUpdateAction_); }
  bool isLoading() const;
  const UpdatePrompt& updatePrompt() const { return prompt_; }

  // Widgets, for tests and screenshots.
  zvcontrols::ZVSwitchCtrl* switchBtn() const { return switch_Btn; }
  zvcontrols::ZVComboBox* cmbUser() const { return cmb_User; }
  QLineEdit* editPsd() const { return edit_Psd; }
  zvcontrols::ZVComboBox* cmbNickName() const { return cmb_NickName; }
  QLineEdit* editRoomID() const { return edit_RoomID; }
  QPushButton* btnLogin() const { return btn_Login; }
  QDialog* settingsSheet() const { return wnd_SetLogin; }
  QCheckBox* btnCustomServer() const { return btn_CustomServer; }
  zvcontrols::ZVComboBox* cmbSrvAddress() const { return cmb_SrvAddress; }
  QLineEdit* editPort() const { return edit_Port; }
  QMessageBox* lastAlert() const { return lastAlert_; }

 private:
  class UpdateForwarder;
  void build();
  // Reads the login and network parameters from the user configuration,
  // once, as soon as the core can give them.
  void readStoredParams();
  bool hasDefaultServer() const;
  void reloadCombos();
  void reloadAddressCombo();
  void showLoadingView(bool show);
  void showMsg(const QString& text, QWidget* parent);
  void showErrorByErrorCode(bool custom, int64_t code);
  void saveLoginParamConfig();
  void saveLoginSettingConfigToCache();
  void queryConfigServerAddressesInfo();
  void startUpdateTcpReq();
  void updateLoginInfo();
  void showSelectRoomAfterLogin(uint64_t turn);
  void saveLoginInfo();
  void enterStartUpRoom();
  void closeSelectRoom();
  void onLoginOK();
  void startEntranceQueryForCustomServer();
  zvmodels::ClientConfigObj readClientConfig() const;

  LoginRoad* road_;
  LoginServices* services_;
  bool isLoginWithParam_ = false;
  bool storedParamsRead_ = false;
  // Errors and cancels so far: a step deferred to a later turn of the main
  // loop does not undo one handled before it runs.
  uint64_t interruptions_ = 0;
  bool quitting_ = false;
  bool isMustUpdate_ = false;
  bool isDisplayServerAddress_ = true;
  bool b_isCustomAddress_ = false;
  QString str_SrvAddress_;
  QString str_SrvPort_;
  zvmodels::LoginParamObj loginParam_;
  zvmodels::NetworkParamObj networkParam_;
  std::unique_ptr<zvadaptors::LoginStateAdaptor> loginServerAction_;
  std::unique_ptr<zvadaptors::ClientUpdateAdaptor> clientUpdateAction_;
  std::unique_ptr<UpdateForwarder> updateForwarder_;
  UpdatePrompt prompt_;
  QPointer<QMessageBox> lastAlert_;
  // Liveness of callbacks handed to the entrance manager.
  std::shared_ptr<DVNZVWndLoginCtrl*> self_;

  QWidget* view_Login = nullptr;
  zvcontrols::ZVSwitchCtrl* switch_Btn = nullptr;
  zvcontrols::ZVComboBox* cmb_User = nullptr;
  QLineEdit* edit_Psd = nullptr;
  zvcontrols::ZVComboBox* cmb_NickName = nullptr;
  QLineEdit* edit_RoomID = nullptr;
  // Each field's caption above it: a filled field shows no placeholder,
  // and nothing else said what it held.
  QLabel* lab_User = nullptr;
  QLabel* lab_Psd = nullptr;
  QLabel* lab_NickName = nullptr;
  QLabel* lab_RoomID = nullptr;
  QCheckBox* btn_RememberPsd = nullptr;
  QPushButton* btn_Login = nullptr;
  QPushButton* btn_NetSet = nullptr;
  QPushButton* btn_OnlineHelp = nullptr;
  QWidget* view_Load = nullptr;
  zvcontrols::ZVLoading* load_Load = nullptr;
  QLabel* lab_LoadState = nullptr;
  QDialog* wnd_SetLogin = nullptr;
  QCheckBox* btn_CustomServer = nullptr;
  QLabel* lab_SrvAddress = nullptr;
  QLabel* lab_Port = nullptr;
  zvcontrols::ZVComboBox* cmb_SrvAddress = nullptr;
  QLineEdit* edit_Port = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QPushButton* btn_Save = nullptr;
};

}  // namespace zvlogin
