#include "app/ui/login/login_window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/sheet.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/login/close_watcher.h"
#include "app/ui/login/meeting_front_manager.h"

namespace zvlogin {

namespace {
QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }
}  // namespace

class DVNZVWndLoginCtrl::UpdateForwarder : public zvadaptors::ClientUpdateDelegate {
 public:
  explicit UpdateForwarder(DVNZVWndLoginCtrl* owner) : owner_(owner) {}
  void OnNotNeedUpdate() override { owner_->onClientNotNeedUpdate(); }
  void OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls) override {
    owner_->onClientNeedUpdate(forced, version, urls);
  }
  void OnCheckUpdateFail(int64_t code) override { owner_->onCheckUpdateFail(code); }

 private:
  DVNZVWndLoginCtrl* owner_;
};

DVNZVWndLoginCtrl::DVNZVWndLoginCtrl(LoginRoad* road, LoginServices* services)
    : road_(road),
      services_(services),
      updateForwarder_(std::make_unique<UpdateForwarder>(this)),
      self_(std::make_shared<DVNZVWndLoginCtrl*>(this)) {
  build();
}

DVNZVWndLoginCtrl::~DVNZVWndLoginCtrl() { *self_ = nullptr; }

void DVNZVWndLoginCtrl::build() {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("DVNZVWndLogin"));
  auto* outer = new QVBoxLayout(window);

  view_Login = new QWidget(window);
  auto* form = new QVBoxLayout(view_Login);
  switch_Btn = new zvcontrols::ZVSwitchCtrl(view_Login);
  for (int i = 0; i < 2; ++i) {
    if (auto* item = switch_Btn->addItem(199)) {
      item->setItemDelegate(switch_Btn);
      item->setTextColor(QColor(76, 86, 100), QColor(59, 153, 252));
    }
  }
  switch_Btn->setFixedSize(398, 42);
  switch_Btn->setCtrlDelegate(this);
  form->addWidget(switch_Btn, 0, Qt::AlignHCenter);

  cmb_User = new zvcontrols::ZVComboBox(view_Login);
  cmb_NickName = new zvcontrols::ZVComboBox(view_Login);
  for (zvcontrols::ZVComboBox* combo : {cmb_User, cmb_NickName}) {
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setFixedSize(264, 42);
    combo->setBorderColor(QColor(101, 111, 129));
    form->addWidget(combo, 0, Qt::AlignHCenter);
  }
  edit_Psd = new QLineEdit(view_Login);
  edit_Psd->setEchoMode(QLineEdit::Password);
  edit_RoomID = new QLineEdit(view_Login);
  for (QLineEdit* edit : {edit_Psd, edit_RoomID}) {
    edit->setFixedSize(264, 42);
    // The border turns the focus blue, two pixels wide, while the field
    // has the keyboard: a sheet's border replaces the style's own focus.
    // Its text starts where the name boxes' text does.
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(172, 178, 185); border-radius: 3px;"
                                       " padding-left: 4px; }"
                                       "QLineEdit:focus { border: 2px solid rgb(35, 145, 229); }"));
    form->addWidget(edit, 0, Qt::AlignHCenter);
  }
  // Order in the form: user, password / nickname, room number, each under
  // its caption.
  form->removeWidget(edit_Psd);
  form->insertWidget(form->indexOf(cmb_User) + 1, edit_Psd, 0, Qt::AlignHCenter);
  const auto caption = [&](QLabel** label, QWidget* field) {
    *label = new QLabel(view_Login);
    (*label)->setFixedWidth(field->width());
    (*label)->setBuddy(field);
    // The caption stands close above its own field, apart from the one
    // before; the gap is the caption's own, so it goes when it is hidden
    // and the other tab's fields start where these do.
    (*label)->setContentsMargins(0, 4, 0, 0);
    form->insertWidget(form->indexOf(field), *label, 0, Qt::AlignHCenter);
  };
  caption(&lab_User, cmb_User);
  caption(&lab_Psd, edit_Psd);
  caption(&lab_NickName, cmb_NickName);
  caption(&lab_RoomID, edit_RoomID);
  btn_RememberPsd = new QCheckBox(view_Login);
  // As wide as the fields: the box starts at their left edge, under them.
  btn_RememberPsd->setFixedWidth(cmb_User->width());
  form->addWidget(btn_RememberPsd, 0, Qt::AlignHCenter);
  btn_Login = new QPushButton(view_Login);
  btn_Login->setDefault(true);
  btn_Login->setFixedSize(264, 42);
  form->addWidget(btn_Login, 0, Qt::AlignHCenter);
  // The form keeps to the top: both tabs show their first field in one
  // place, and the links stay at the window's foot.
  form->addStretch(1);
  auto* links = new QHBoxLayout();
  btn_NetSet = new QPushButton(view_Login);
  btn_OnlineHelp = new QPushButton(view_Login);
  for (QPushButton* link : {btn_NetSet, btn_OnlineHelp}) {
    // Drawn as links (the link colour, underlined, the hand over them), as
    // they open a sheet and a web page rather than act on the form.
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QPalette colours = link->palette();
    colours.setColor(QPalette::ButtonText, colours.color(QPalette::Link));
    link->setPalette(colours);
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
  }
  links->addWidget(btn_NetSet);
  links->addStretch();
  links->addWidget(btn_OnlineHelp);
  form->addLayout(links);
  outer->addWidget(view_Login);

  view_Load = new QWidget(window);
  auto* load = new QVBoxLayout(view_Load);
  load_Load = new zvcontrols::ZVLoading(view_Load);
  load_Load->setFixedSize(48, 48);
  lab_LoadState = new QLabel(view_Load);
  lab_LoadState->setAlignment(Qt::AlignCenter);
  load->addStretch();
  load->addWidget(load_Load, 0, Qt::AlignHCenter);
  load->addWidget(lab_LoadState);
  load->addStretch();
  outer->addWidget(view_Load);
  view_Load->hide();

  // The server settings sheet.
  wnd_SetLogin = new QDialog(window);
  wnd_SetLogin->setObjectName(QStringLiteral("wnd_SetLogin"));
  auto* sheet = new QVBoxLayout(wnd_SetLogin);
  btn_CustomServer = new QCheckBox(wnd_SetLogin);
  sheet->addWidget(btn_CustomServer);
  lab_SrvAddress = new QLabel(wnd_SetLogin);
  cmb_SrvAddress = new zvcontrols::ZVComboBox(wnd_SetLogin);
  cmb_SrvAddress->setEditable(true);
  cmb_SrvAddress->setInsertPolicy(QComboBox::NoInsert);
  cmb_SrvAddress->setMinimumWidth(240);
  // The combo's editor is a band a few pixels taller than a line: at the
  // style's own height for a combo it covered the rounded border and the
  // box's left edge read as cut off. Tall enough for the band inside its
  // border, and the port field as tall beside it.
  const int fieldHeight = static_cast<int>(cmb_SrvAddress->layout().edit_height) + 6;
  cmb_SrvAddress->setMinimumHeight(fieldHeight);
  lab_Port = new QLabel(wnd_SetLogin);
  edit_Port = new QLineEdit(wnd_SetLogin);
  edit_Port->setMinimumHeight(fieldHeight);
  sheet->addWidget(lab_SrvAddress);
  sheet->addWidget(cmb_SrvAddress);
  sheet->addWidget(lab_Port);
  sheet->addWidget(edit_Port);
  auto* buttons = new QHBoxLayout();
  btn_Cancel = new QPushButton(wnd_SetLogin);
  btn_Save = new QPushButton(wnd_SetLogin);
  btn_Save->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(btn_Cancel);
  buttons->addWidget(btn_Save);
  sheet->addLayout(buttons);

  QObject::connect(btn_Login, &QPushButton::clicked, window, [this] { onLogin(); });
  for (QLineEdit* edit : {edit_Psd, edit_RoomID, cmb_User->lineEdit(), cmb_NickName->lineEdit()})
    QObject::connect(edit, &QLineEdit::returnPressed, window, [this] { onLogin(); });
  QObject::connect(btn_NetSet, &QPushButton::clicked, window, [this] { onNetSet(); });
  QObject::connect(btn_OnlineHelp, &QPushButton::clicked, window, [this] { onOnlineHelp(); });
  QObject::connect(btn_CustomServer, &QCheckBox::clicked, window, [this] { onSetServerAddr(); });
  QObject::connect(btn_Save, &QPushButton::clicked, window, [this] { onSetLoginOk(); });
  QObject::connect(btn_Cancel, &QPushButton::clicked, window, [this] { onSetLoginCancel(); });
  // Typing cuts: every change, typed or pasted, goes through the same rule.
  QObject::connect(cmb_SrvAddress->lineEdit(), &QLineEdit::textChanged, window, [this](const QString& text) {
    const QString cut = cutAddressText(text);
    if (cut != text) cmb_SrvAddress->lineEdit()->setText(cut);
  });
  QObject::connect(edit_Port, &QLineEdit::textChanged, window, [this](const QString& text) {
    const QString cut = cutPortText(text);
    if (cut != text) edit_Port->setText(cut);
  });
  QObject::connect(cmb_NickName->lineEdit(), &QLineEdit::textChanged, window, [this](const QString& text) {
    const QString kept = stripEmoji(text);
    if (kept != text) cmb_NickName->lineEdit()->setText(kept);
  });
  // Closing the login window ends the application.
  new CloseWatcher(window, [this] {
    if (quitting_) return;
    quitting_ = true;
    if (loginServerAction_) loginServerAction_->cancelLogin();
    if (clientUpdateAction_) clientUpdateAction_->stop();
    if (services_->container) services_->container->releaseDataContainer();
    if (services_->terminate) {
      services_->terminate();
    } else {
      QCoreApplication::quit();
    }
  });
  setWindow(window);
  // One tab's fields from the start: with both tabs' fields shown the
  // form asked for more height than the window has, and the window grew
  // for good before its first showing picked the tab.
  onActive(0, 0);

  // Loaded: parameters from the user configuration.
  readStoredParams();
  isLoginWithParam_ = false;
}

void DVNZVWndLoginCtrl::readStoredParams() {
  // The program makes this window before its launch starts the core, which
  // only then reads the user's file: read at that point, the form would
  // forget the saved server, port and names on every start. So the read is
  // tried again until the core can answer, and done once: after that the
  // window's own parameters are newer than the file.
  if (storedParamsRead_ || !services_->container || !services_->container->config()) return;
  if (!services_->container->config()->ReadLoginParam(&loginParam_)) return;
  services_->container->config()->ReadNetParam(&networkParam_);
  storedParamsRead_ = true;
}

zvmodels::ClientConfigObj DVNZVWndLoginCtrl::readClientConfig() const {
  zvmodels::ClientConfigObj config;
  if (services_->container && services_->container->config()) services_->container->config()->ReadClientConfig(&config);
  return config;
}

bool DVNZVWndLoginCtrl::hasDefaultServer() const { return !readClientConfig().lsDefServer.empty(); }

void DVNZVWndLoginCtrl::initAction() {
  readStoredParams();
  if (road_) road_->writeUserFileInBackground();
  if (loginServerAction_) {
    loginServerAction_->cancelLogin();
    loginServerAction_->setUICallback(this);
  } else {
    loginServerAction_ = zvadaptors::LoginStateAdaptor::initWithUICallback(this, services_->data);
  }
  if (services_->front && services_->front->isOpenByLink()) return;
  if (clientUpdateAction_) {
    clientUpdateAction_->stop();
    clientUpdateAction_->setUICallback(updateForwarder_.get());
  } else {
    clientUpdateAction_ = zvadaptors::ClientUpdateAdaptor::initWithUICallback(updateForwarder_.get(), services_->data);
  }
}

void DVNZVWndLoginCtrl::languageChanged() {
  window()->setWindowTitle(Text("MainTitle"));
  switch_Btn->setTitle(0, Text("loginWnd_switch_Left"));
  switch_Btn->setTitle(1, Text("loginWnd_switch_Right"));
  cmb_User->lineEdit()->setPlaceholderText(Text("loginWnd_cmb_User"));
  edit_Psd->setPlaceholderText(Text("loginWnd_edit_Psd"));
  cmb_NickName->lineEdit()->setPlaceholderText(Text("loginWnd_edit_NickName"));
  edit_RoomID->setPlaceholderText(Text("loginWnd_cmb_Room"));
  lab_User->setText(Text("loginWnd_cmb_User"));
  lab_Psd->setText(Text("loginWnd_edit_Psd"));
  lab_NickName->setText(Text("loginWnd_edit_NickName"));
  lab_RoomID->setText(Text("loginWnd_cmb_Room"));
  btn_RememberPsd->setText(Text("loginWnd_btn_RememberPsd"));
  btn_Login->setText(Text("loginWnd_btn_Login"));
  btn_NetSet->setText(Text("loginWnd_btn_NetSet"));
  btn_OnlineHelp->setText(Text("loginWnd_btn_OnlineHelp"));
  btn_CustomServer->setText(Text("loginWnd_btn_CustomServer"));
  btn_Cancel->setText(Text("loginWnd_btn_Cancel"));
  btn_Save->setText(Text("loginWnd_btn_Save"));
  lab_SrvAddress->setText(Text("loginWnd_lab_SrvAddress"));
  lab_Port->setText(Text("loginWnd_lab_Port"));
  lab_LoadState->setText(Text("loginWnd_lab_LoadState"));
  wnd_SetLogin->setWindowTitle(Text("loginWnd_btn_NetSet"));
  isDisplayServerAddress_ = Text("DisplayServerAddress").toInt() != 0;
}

void DVNZVWndLoginCtrl::reloadCombos() {
  cmb_User->clear();
  cmb_User->addItems(comboItemsNewestFirst(loginParam_.lsUserName));
  cmb_NickName->clear();
  cmb_NickName->addItems(comboItemsNewestFirst(loginParam_.lsNickName));
}

void DVNZVWndLoginCtrl::reloadAddressCombo() {
  const QString text = cmb_SrvAddress->currentText();
  cmb_SrvAddress->clear();
  for (const std::string& address : loginParam_.lsServerAddr) cmb_SrvAddress->addItem(QString::fromStdString(address));
  cmb_SrvAddress->setEditText(text);
}

void DVNZVWndLoginCtrl::onAfterShowWindow() {
  readStoredParams();
  showLoadingView(false);
  switch_Btn->setActive(loginParam_.bLoginWithUnRegister ? 1 : 0);
  btn_RememberPsd->setChecked(loginParam_.bSaveUserPassword != 0);
  edit_Psd->setText(loginParam_.bSaveUserPassword ? QString::fromStdString(loginParam_.strUserPassword) : QString());
  reloadCombos();
  cmb_User->setEditText(QString::fromStdString(loginParam_.strLastUserName));
  cmb_NickName->setEditText(QString::fromStdString(loginParam_.strLastNickName));
  if (loginParam_.dwLoginRoomID != 0) edit_RoomID->setText(QString::number(loginParam_.dwLoginRoomID));
  const zvmodels::ClientConfigObj config = readClientConfig();
  if (!config.lsDefServer.empty() && isDisplayServerAddress_) {
    for (const std::string& server : config.lsDefServer) addToHistory(&loginParam_.lsServerAddr, server, SIZE_MAX);
  }
  btn_CustomServer->setEnabled(true);
  if (config.lsDefServer.empty()) {
    btn_CustomServer->setChecked(true);
    btn_CustomServer->setEnabled(false);
  }
  reloadAddressCombo();
  if (!loginParam_.strLastServerAddr.empty()) {
    cmb_SrvAddress->setEditText(QString::fromStdString(loginParam_.strLastServerAddr));
    addToHistory(&loginParam_.lsServerAddr, loginParam_.strLastServerAddr, SIZE_MAX);
  }
  zvmodels::tagOEMInfoObj oem;
  zvcontrols::ZVCommonString::readOemInfo(&oem);
  btn_OnlineHelp->setVisible(oem.sServiceLink.find("http") != std::string::npos);
  btn_CustomServer->setChecked(loginParam_.bSetServerAddr != 0 || !btn_CustomServer->isEnabled());
  cmb_SrvAddress->setEnabled(btn_CustomServer->isChecked());
  edit_Port->setEnabled(btn_CustomServer->isChecked());
  // No port known yet: an empty field asks for one; a "0" looked like a
  // port and went unnoticed.
  edit_Port->setText(networkParam_.dwServerPort != 0 ? QString::number(networkParam_.dwServerPort) : QString());
  reloadAddressCombo();
  if (config.lsDefServer.empty() && loginParam_.lsServerAddr.empty()) {
    loginParam_.bSetServerAddr = 1;
    onNetSet();
  }
  focusFirstField();
  zvcontrols::ZVLogAdaptor::LogWithFormat(
      "login type: %s", services_->front && services_->front->isPublicLoginType() ? "public" : "private");
  // The room list comes next: it is made ready while the person types, so
  // that the way from Return to the list does not wait for its first show.
  QTimer::singleShot(0, window(), [this] {
    if (road_) road_->prepareRoomList();
    // So is the loading view that Return shows at once.
    view_Load->ensurePolished();
    if (QLayout* layout = view_Load->layout()) layout->activate();
  });
}

// The keyboard starts where the person types: the first empty field of
// the shown form (the name when both are filled), not on the tabs above it.
void DVNZVWndLoginCtrl::focusFirstField() {
  const bool account = switch_Btn->ActiveIndex() == 0;
  QWidget* name = account ? static_cast<QWidget*>(cmb_User) : cmb_NickName;
  QLineEdit* second = account ? edit_Psd : edit_RoomID;
  QLineEdit* nameField = account ? cmb_User->lineEdit() : cmb_NickName->lineEdit();
  QWidget* target = !nameField->text().isEmpty() && second->text().isEmpty() ? second : name;
  target->setFocus(Qt::OtherFocusReason);
}

void DVNZVWndLoginCtrl::onActive(int64_t index, int64_t) {
  const bool account = index == 0;
  btn_RememberPsd->setVisible(account);
  for (QWidget* w : {static_cast<QWidget*>(cmb_User), static_cast<QWidget*>(lab_User),
                     static_cast<QWidget*>(edit_Psd), static_cast<QWidget*>(lab_Psd)})
    w->setVisible(account);
  for (QWidget* w : {static_cast<QWidget*>(cmb_NickName), static_cast<QWidget*>(lab_NickName),
                     static_cast<QWidget*>(edit_RoomID), static_cast<QWidget*>(lab_RoomID)})
    w->setVisible(!account);
}

bool DVNZVWndLoginCtrl::isLoading() const { return view_Load->isVisibleTo(window()); }

void DVNZVWndLoginCtrl::showLoadingView(bool show) {
  if (show) {
    load_Load->startLoading();
    view_Login->hide();
    view_Load->show();
  } else {
    load_Load->stopLoading();
    view_Login->show();
    view_Load->hide();
  }
}

void DVNZVWndLoginCtrl::onLogin() {
  if (isLoading()) return;  // a login already runs
  isLoginWithParam_ = false;
  LoginForm form;
  form.segment = static_cast<int>(switch_Btn->ActiveIndex());
  form.roomId = edit_RoomID->text();
  form.nickName = cmb_NickName->currentText();
  form.userName = cmb_User->currentText();
  form.password = edit_Psd->text();
  const FormCheck check = checkLoginParam(form, hasDefaultServer() || !loginParam_.lsServerAddr.empty(), &loginParam_);
  if (!check.ok) {
    if (check.messageKey.isEmpty()) {
      onNetSet();
      zvcontrols::ZVLogAdaptor::Log(
          QStringLiteral("[clientCfg.lsDefServer count] == 0 && [_loginParam.lsServerAddr count] == 0"));
    } else {
      showMsg(zvcontrols::ZVCommonString::getCommonStringByKey(check.messageKey), window());
    }
    return;
  }
  const QDateTime now = services_->now ? services_->now() : QDateTime::currentDateTime();
  if (!checkHttpsTime(now)) {
    showMsg(Text("loginWnd_HTTPSInvalidError"), window());
    return;
  }
  loginParam_.bRunFromCmdLine = 0;
  saveLoginParamConfig();
  // The query goes out first: its answer comes back through the main
  // loop, never before this returns, and the loading view's layout and
  // repaint then overlap the server's work instead of delaying it.
  queryConfigServerAddressesInfo();
  showLoadingView(true);
}

void DVNZVWndLoginCtrl::saveLoginParamConfig() {
  const bool account = switch_Btn->ActiveIndex() == 0;
  loginParam_.nUserLoginType = account ? 1 : 2;
  if (account) {
    loginParam_.strLastUserName = trimmed(cmb_User->currentText()).toStdString();
    loginParam_.bSaveUserPassword = btn_RememberPsd->isChecked() ? 1 : 0;
    loginParam_.strUserPassword = edit_Psd->text().toStdString();
  } else {
    loginParam_.dwLoginRoomID = trimmed(edit_RoomID->text()).toULongLong();
    loginParam_.strLastNickName = cmb_NickName->currentText().toStdString();
    if (services_->container) services_->container->setCurrentRoomInfoByID(loginParam_.dwLoginRoomID);
  }
  loginParam_.bLoginWithUnRegister = account ? 0 : 1;
  saveLoginSettingConfigToCache();
}

void DVNZVWndLoginCtrl::saveLoginSettingConfigToCache() {
  loginParam_.bSetServerAddr = btn_CustomServer->isChecked() ? 1 : 0;
  loginParam_.strLastServerAddr = cmb_SrvAddress->currentText().toStdString();
  // The core forms the session address from the form's server and port.
  loginParam_.strLoginAddrLink.clear();
  if (isDisplayServerAddress_) {
    for (const std::string& server : readClientConfig().lsDefServer) {
      auto& list = loginParam_.lsServerAddr;
      list.erase(std::remove(list.begin(), list.end(), server), list.end());
    }
  }
  if (!services_->container) return;
  services_->container->setLoginParamToCache(&loginParam_);
  zvmodels::NetworkParamObj network;
  if (services_->container->config()) services_->container->config()->ReadNetParam(&network);
  network.bSetServerPort = loginParam_.bSetServerAddr;
  network.dwServerPort = parsePort(edit_Port->text()).value_or(0);
  services_->container->setLoginNetworkParamToCache(&network);
  // The update check goes to the server the login goes to: with the
  // parameters read when the window loaded it would ask the default port
  // of a server the person has just given another one for.
  networkParam_ = network;
}

void DVNZVWndLoginCtrl::queryConfigServerAddressesInfo() {
  if (!services_->front) return;
  std::weak_ptr<DVNZVWndLoginCtrl*> weak = self_;
  platform::MainRunLoop::Handle main = services_->main;
  services_->front->queryConfigServerAddressesInfo(
      true, btn_CustomServer->isChecked(), [weak, main](int status, bool success, int) {
        main.Post([weak, status, success] {
          auto self = weak.lock();
          if (!self || !*self) return;
          DVNZVWndLoginCtrl* ctrl = *self;
          if (ctrl->services_->localFeatureSet) ctrl->services_->localFeatureSet();
          if (success) {
            if (ctrl->loginParam_.bLoginWithUnRegister) {
              ctrl->enterStartUpRoom();
            } else if (ctrl->loginServerAction_) {
              ctrl->loginServerAction_->loginServer();
            }
            return;
          }
          if (status == MeetingFrontManager::kStatusEntranceFailed) {
            if (ctrl->services_->front->isPublicLoginType()) {
              ctrl->showMsg(Text("File_Error_0002"), ctrl->window());
              ctrl->showLoadingView(false);
            } else {
              ctrl->startUpdateTcpReq();
            }
          } else {
            ctrl->showMsg(Text("GetServerAddressFailed"), ctrl->window());
            ctrl->showLoadingView(false);
          }
        });
      });
}

void DVNZVWndLoginCtrl::startUpdateTcpReq() {
  if (loginParam_.bLoginWithUnRegister) {
    enterStartUpRoom();
    return;
  }
  if (services_->front && services_->front->isSuccessEntranceConfigRep()) return;
  if (services_->clearConfigChannel) services_->clearConfigChannel();
  if (!clientUpdateAction_ || !clientUpdateAction_->startUpdate(&loginParam_, &networkParam_)) {
    // Nothing to wait for: go on as without an update.
    onClientNotNeedUpdate();
  }
}

void DVNZVWndLoginCtrl::onClientNotNeedUpdate() {
  if (loginServerAction_) loginServerAction_->loginServer();
}

bool DVNZVWndLoginCtrl::OnNotNeedUpdate() {
  onClientNotNeedUpdate();
  return true;
}

bool DVNZVWndLoginCtrl::OnNeedUpdate(bool, const std::string&, const std::vector<std::string>&) {
  // Update results come through the update check's own delegate.
  return false;
}

void DVNZVWndLoginCtrl::onClientNeedUpdate(bool forced, const std::string& version,
                                           const std::vector<std::string>& urls) {
  prompt_ = UpdatePrompt::FromCoreResult(forced, urls);
  isMustUpdate_ = forced;
  zvcontrols::AlertSpec spec;
  spec.message = Text("versionUpdate");
  spec.informative =
      zvcontrols::ZVCommonString::getCommonStringByKey(forced ? QStringLiteral("updateMsg_MustUpdateClient")
                                                              : QStringLiteral("updateMsg_CanUpdateClient"))
          .arg(QString::fromStdString(version), QString());
  for (const QString& key : prompt_.buttonKeys) spec.buttons << zvcontrols::ZVCommonString::getCommonStringByKey(key);
  lastAlert_ = zvcontrols::ShowAlert(window(), spec, [this](int response) { onUpdateReturnCode(response); });
}

void DVNZVWndLoginCtrl::onUpdateReturnCode(int response) {
  const UpdateChoice choice = prompt_.Choose(response, true);
  if (choice.kind == UpdateChoice::Kind::kGoOn) {
    onClientNotNeedUpdate();
    return;
  }
  for (const std::string& url : choice.open) {
    if (services_->openUrl) {
      services_->openUrl(url);
    } else {
      OpenWithDesktop(url);
    }
  }
  quitting_ = true;
  window()->hide();
  if (services_->terminate) {
    services_->terminate();
  } else {
    QCoreApplication::quit();
  }
}

void DVNZVWndLoginCtrl::onCheckUpdateFail(int64_t reason) {
  if (reason == 2) showErrorByErrorCode(true, 2);
  if (reason == 1) showErrorByErrorCode(true, 5);
}

void DVNZVWndLoginCtrl::OnActionResult(int64_t result) {
  if (result != 0) {
    showErrorByErrorCode(false, result);
    return;
  }
  if (loginParam_.bLoginWithUnRegister || (loginParam_.bRunFromCmdLine && loginParam_.dwLoginRoomID != 0)) {
    onLoginOK();
    saveLoginInfo();
    enterStartUpRoom();
    return;
  }
  // The room list is asked for first: the request leaves on the main
  // loop's next turn, and the windows change and the login is saved on the
  // turn after, while the server answers. Its answer is posted to the same
  // loop only once the request has left, so it always finds the room list
  // shown (showing it clears the list). An error or a cancel handled in
  // between leaves the windows as it set them.
  road_->askForRoomList();
  std::weak_ptr<DVNZVWndLoginCtrl*> weak = self_;
  const uint64_t turn = interruptions_;
  const bool posted = services_->main.Post([weak, turn] {
    auto self = weak.lock();
    if (!self || !*self) return;
    (*self)->showSelectRoomAfterLogin(turn);
  });
  if (!posted) showSelectRoomAfterLogin(turn);
}

void DVNZVWndLoginCtrl::showSelectRoomAfterLogin(uint64_t turn) {
  if (turn != interruptions_) {
    saveLoginInfo();
    return;
  }
  onLoginOK();
  // Saving the login (the whole user file made again) is not needed to show
  // the rooms: it follows the list's answer on the screen, or goes at once
  // when the list is left before it.
  std::weak_ptr<DVNZVWndLoginCtrl*> weak = self_;
  road_->showRoomList([weak] {
    auto self = weak.lock();
    if (self && *self) (*self)->saveLoginInfo();
  });
}

void DVNZVWndLoginCtrl::saveLoginInfo() {
  if (services_->front && services_->container) {
    services_->front->saveLoginParamToConfig(
        [this] { services_->container->saveLoginInfoCacheToConfigOnLoginAction(); });
  }
}

void DVNZVWndLoginCtrl::OnSessionClosed() { showErrorByErrorCode(true, 1); }
void DVNZVWndLoginCtrl::OnSessionCreateFailed() { showErrorByErrorCode(true, 2); }

void DVNZVWndLoginCtrl::onLoginOK() {
  // Hidden first: the form comes back behind the loading view unseen,
  // without a layout and a repaint of a window that is going.
  window()->hide();
  showLoadingView(false);
}

void DVNZVWndLoginCtrl::enterStartUpRoom() {
  showLoadingView(false);
  window()->hide();
  road_->showStartup();
  if (services_->front && services_->front->isOpenByLink()) {
    road_->startupFromLink();
  } else if (services_->front && services_->front->isSuccessEntranceConfigRep()) {
    road_->enterConfiguredRoom();
  } else {
    // The start-up window hears the update check's result from here on.
    if (!clientUpdateAction_) {
      clientUpdateAction_ = zvadaptors::ClientUpdateAdaptor::initWithUICallback(updateForwarder_.get(), services_->data);
    }
    if (clientUpdateAction_) clientUpdateAction_->setUICallback(road_->startupUpdateDelegate());
    if (services_->clearConfigChannel) services_->clearConfigChannel();
    if (!clientUpdateAction_ || !clientUpdateAction_->startUpdate(&loginParam_, &networkParam_)) {
      road_->startupWithoutUpdate();
    }
  }
}

void DVNZVWndLoginCtrl::closeSelectRoom() {
  if (road_) road_->hideRoomList();
}

void DVNZVWndLoginCtrl::showMsg(const QString& text, QWidget* parent) {
  closeSelectRoom();
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {Text("Common_String_Ok")};
  lastAlert_ = zvcontrols::ShowAlert(parent ? parent : window(), spec, nullptr);
}

void DVNZVWndLoginCtrl::showErrorByErrorCode(bool custom, int64_t code) {
  ++interruptions_;
  closeSelectRoom();
  if (loginServerAction_) loginServerAction_->cancelLogin();
  if (clientUpdateAction_) clientUpdateAction_->stop();
  showLoadingView(false);
  if (!window()->isVisible()) showZVWindow();
  zvcontrols::AlertSpec spec;
  spec.informative = zvcontrols::ZVCommonString::getErrorMsgStringByErrorCode(custom, code);
  spec.buttons = {Text("Common_String_Ok")};
  lastAlert_ = zvcontrols::ShowAlert(window(), spec, nullptr);
}

void DVNZVWndLoginCtrl::quitLogin() {
  ++interruptions_;
  if (loginServerAction_) loginServerAction_->cancelLogin();
  if (clientUpdateAction_) clientUpdateAction_->stop();
  showLoadingView(false);
}

void DVNZVWndLoginCtrl::onLoginWithParam(UrlLoginParam param) {
  const QString refusal = checkUrlLoginParam(param);
  if (!refusal.isEmpty()) {
    // A malformed link fills nothing: the form stays as it was.
    zvcontrols::ZVLogAdaptor::Log(QStringLiteral("launch link refused: ") + refusal);
    showMsg(zvcontrols::ZVCommonString::getCommonStringByKey(refusal), window());
    return;
  }
  // The link's values go over the stored ones, never over an empty form
  // that would then replace the user's histories in the core's cache.
  readStoredParams();
  isLoginWithParam_ = true;
  switch_Btn->setActive(param.loginKind != 0 ? 1 : 0);
  if (param.loginKind == 1) {
    edit_RoomID->setText(QString::fromStdString(param.roomID));
    cmb_NickName->setEditText(QString::fromStdString(param.nickName));
  } else if (param.loginKind == 0) {
    cmb_User->setEditText(QString::fromStdString(param.userName));
    edit_Psd->setText(QString::fromStdString(param.userPwd));
  }
  if (!param.svrAddress.empty()) {
    btn_CustomServer->setChecked(true);
    cmb_SrvAddress->setEditText(cutAddressText(QString::fromStdString(param.svrAddress)));
    if (param.svrPort != 0) edit_Port->setText(QString::number(param.svrPort));
  }
  loginParam_.bRunFromCmdLine = 1;
  loginParam_.nUserLoginType = param.loginKind == 0 ? 1 : 2;
  if (!param.userName.empty()) loginParam_.strLastUserName = param.userName;
  if (!param.userPwd.empty()) loginParam_.strUserPassword = param.userPwd;
  if (!param.roomID.empty()) {
    loginParam_.dwLoginRoomID = std::stoull(param.roomID);
    if (services_->container) services_->container->setCurrentRoomInfoByID(loginParam_.dwLoginRoomID);
  }
  loginParam_.strRoomPassword = param.roomPwd;
  if (!param.nickName.empty()) loginParam_.strLastNickName = param.nickName;
  loginParam_.bLoginWithUnRegister = param.loginKind != 0 ? 1 : 0;
  // The launcher's links name the server to use; the others leave the
  // choice to the product's default servers. A product without default
  // servers has only the user's server (the form offers nothing else), so
  // there a link always logs in to the server it names, or else to the
  // saved one: without the flag the core would build an empty address and
  // the login would fail before it reached any server.
  loginParam_.bSetServerAddr = static_cast<uint8_t>(param.sType & 0xFF);
  if (!hasDefaultServer()) loginParam_.bSetServerAddr = 1;
  loginParam_.strLastServerAddr = cmb_SrvAddress->currentText().toStdString();
  loginParam_.strLoginAddrLink.clear();
  if (!param.svrAddress.empty()) {
    const auto defaults = readClientConfig().lsDefServer;
    const bool isDefault = std::find(defaults.begin(), defaults.end(), param.svrAddress) != defaults.end();
    if (!isDefault || isDisplayServerAddress_) addToHistory(&loginParam_.lsServerAddr, param.svrAddress, SIZE_MAX);
  }
  if (services_->container) {
    services_->container->setLoginParamToCache(&loginParam_);
    networkParam_.bSetServerPort = loginParam_.bSetServerAddr;
    networkParam_.dwServerPort = parsePort(edit_Port->text()).value_or(0);
    services_->container->setLoginNetworkParamToCache(&networkParam_);
  }
  enterStartUpRoom();
}

void DVNZVWndLoginCtrl::resetLoginInfoAfterUrlLogin() {
  if (!services_->front || !services_->front->isOpenByLink()) return;
  services_->front->recoveryUrlLoginType();
  updateLoginInfo();
  services_->defaults->SetBool("openByLink", false);
  services_->defaults->Synchronize();
}

void DVNZVWndLoginCtrl::updateLoginInfo() {
  const bool unregistered = switch_Btn->ActiveIndex() != 0;
  loginParam_ = zvmodels::LoginParamObj();
  networkParam_ = zvmodels::NetworkParamObj();
  if (services_->container && services_->container->config()) {
    services_->container->config()->ReadLoginParam(&loginParam_);
    services_->container->config()->ReadNetParam(&networkParam_);
  }
  loginParam_.bLoginWithUnRegister = unregistered ? 1 : 0;
}

void DVNZVWndLoginCtrl::onNetSet() {
  reloadAddressCombo();
  b_isCustomAddress_ = btn_CustomServer->isChecked();
  str_SrvAddress_ = cmb_SrvAddress->currentText();
  str_SrvPort_ = edit_Port->text();
  if (wnd_SetLogin->isVisible()) return;
  zvcontrols::OpenSheet(wnd_SetLogin, nullptr);
}

void DVNZVWndLoginCtrl::onSetServerAddr() {
  const bool custom = btn_CustomServer->isChecked();
  if (services_->front) services_->front->setLoginType(custom ? 1 : 0);
  cmb_SrvAddress->setEnabled(custom);
  edit_Port->setEnabled(custom);
}

void DVNZVWndLoginCtrl::startEntranceQueryForCustomServer() {
  // The sheet's query only refreshes the login type; nobody waits for it.
  if (services_->front) services_->front->queryConfigServerAddressesInfo(false, true, nullptr);
}

void DVNZVWndLoginCtrl::onSetLoginOk() {
  const bool custom = btn_CustomServer->isChecked();
  if (custom) {
    const QString refusal = checkServerSettings(cmb_SrvAddress->currentText(), edit_Port->text());
    if (!refusal.isEmpty()) {
      showMsg(zvcontrols::ZVCommonString::getCommonStringByKey(refusal), wnd_SetLogin);
      return;
    }
  }
  addToHistory(&loginParam_.lsServerAddr, cmb_SrvAddress->currentText().toStdString(), SIZE_MAX);
  saveLoginSettingConfigToCache();
  const bool byLink = services_->front && services_->front->isOpenByLink();
  if (!byLink && custom && services_->container && services_->container->config()) {
    networkParam_.dwServerPort = parsePort(edit_Port->text()).value_or(0);
    services_->container->config()->WriteNetParam(&networkParam_);
  }
  if (services_->container) services_->container->saveLoginInfoCacheToConfigOnLoginAction();
  if (custom) startEntranceQueryForCustomServer();
  services_->defaults->SetInteger("localFeatureVersion", 0);
  services_->defaults->Synchronize();
  wnd_SetLogin->accept();
}

void DVNZVWndLoginCtrl::onSetLoginCancel() {
  btn_CustomServer->setChecked(b_isCustomAddress_);
  cmb_SrvAddress->setEnabled(b_isCustomAddress_);
  edit_Port->setEnabled(b_isCustomAddress_);
  cmb_SrvAddress->setEditText(str_SrvAddress_);
  edit_Port->setText(str_SrvPort_);
  if (b_isCustomAddress_) {
    startEntranceQueryForCustomServer();
  } else if (services_->front) {
    services_->front->setLoginType(0);
  }
  wnd_SetLogin->reject();
}

void DVNZVWndLoginCtrl::onOnlineHelp() {
  zvmodels::tagOEMInfoObj oem;
  zvcontrols::ZVCommonString::readOemInfo(&oem);
  if (oem.sServiceLink.empty()) return;
  if (services_->openUrl) {
    services_->openUrl(oem.sServiceLink);
  } else {
    OpenWithDesktop(oem.sServiceLink);
  }
}

}  // namespace zvlogin
