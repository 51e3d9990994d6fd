#include "app/ui/login/startup_room_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>


#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/sheet.h"
#include "app/ui/controls/strings/global_methods.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "app/ui/controls/window_hand_over.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/login/close_watcher.h"
#include "app/ui/login/meeting_front_manager.h"
#include "app/ui/login/startup_rules.h"
#include "platform/background_work.h"

namespace zvlogin {

namespace {
QString StartupText(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }
}  // namespace

class DVNZVWndStartupRoomCtrl::UpdateForwarder : public zvadaptors::ClientUpdateDelegate {
 public:
  explicit UpdateForwarder(DVNZVWndStartupRoomCtrl* owner) : owner_(owner) {}
  void OnNotNeedUpdate() override { owner_->onClientNotNeedUpdate(); }
  void OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls) override {
    owner_->onClientNeedUpdate(forced, version, urls);
  }
  void OnCheckUpdateFail(int64_t code) override { owner_->onCheckUpdateFail(code); }

 private:
  DVNZVWndStartupRoomCtrl* owner_;
};

DVNZVWndStartupRoomCtrl::DVNZVWndStartupRoomCtrl(LoginRoad* road, LoginServices* services)
    : road_(road),
      services_(services),
      timers_(*services->clock),
      updateForwarder_(std::make_unique<UpdateForwarder>(this)),
      self_(std::make_shared<DVNZVWndStartupRoomCtrl*>(this)) {
  build();
}

DVNZVWndStartupRoomCtrl::~DVNZVWndStartupRoomCtrl() { *self_ = nullptr; }

void DVNZVWndStartupRoomCtrl::build() {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("DVNZVWndStartupRoom"));
  window->setWindowTitle(QString::fromUtf8("进入会议室"));
  window->resize(360, 160);
  auto* outer = new QVBoxLayout(window);
  load_Load = new zvcontrols::ZVLoading(window);
  load_Load->setFixedSize(40, 40);
  lab_State = new QLabel(window);
  lab_State->setAlignment(Qt::AlignCenter);
  outer->addStretch();
  outer->addWidget(load_Load, 0, Qt::AlignHCenter);
  outer->addWidget(lab_State, 0, Qt::AlignHCenter);
  outer->addStretch();

  wnd_NeedPsd = new QDialog(window);
  wnd_NeedPsd->setObjectName(QStringLiteral("wnd_NeedPsd"));
  auto* sheet = new QVBoxLayout(wnd_NeedPsd);
  lab_Explain = new QLabel(wnd_NeedPsd);
  lab_Explain->setWordWrap(true);
  lab_RoomPsd = new QLabel(wnd_NeedPsd);
  edit_RoomPsd = new QLineEdit(wnd_NeedPsd);
  edit_RoomPsd->setEchoMode(QLineEdit::Password);
  edit_RoomPsd->setMinimumWidth(220);
  lab_Msg = new QLabel(wnd_NeedPsd);
  lab_Msg->setStyleSheet(QStringLiteral("color: rgb(220, 40, 40);"));
  sheet->addWidget(lab_Explain);
  sheet->addWidget(lab_RoomPsd);
  sheet->addWidget(edit_RoomPsd);
  sheet->addWidget(lab_Msg);
  auto* buttons = new QHBoxLayout();
  btn_Cancel = new QPushButton(wnd_NeedPsd);
  btn_Ok = new QPushButton(wnd_NeedPsd);
  btn_Ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(btn_Cancel);
  buttons->addWidget(btn_Ok);
  sheet->addLayout(buttons);
  QObject::connect(btn_Ok, &QPushButton::clicked, window, [this] { onEnterPsdOK(); });
  QObject::connect(btn_Cancel, &QPushButton::clicked, window, [this] { onEnterPsdCancel(); });
  new CloseWatcher(window, [this] {
    if (wnd_NeedPsd->isVisible()) wnd_NeedPsd->hide();
    if (isStartingUpRoom_) backToRoomList();
  });
  setWindow(window);
  defaultWindowWidth_ = window->width();
}

zvadaptors::ClientUpdateDelegate* DVNZVWndStartupRoomCtrl::updateDelegate() { return updateForwarder_.get(); }

void DVNZVWndStartupRoomCtrl::initAction() {
  // Still on the screen from the start-up that ended (left for a link, or
  // waiting for the meeting window after a reconnection): showZVWindow
  // then only raises it, so the new start-up's showing is done here, with
  // its texts and title again.
  if (window()->isVisible() && !isStartingUpRoom_) {
    onBeforShowWindow();
    languageChanged();
    onAfterShowWindow();
  }
  if (startupRoomActionAdaptor_) {
    startupRoomActionAdaptor_->setUICallback(this);
  } else {
    startupRoomActionAdaptor_ = zvadaptors::StartUpRoomStateAdaptor::initWithUICallback(this, services_->data);
  }
  if (!services_->front || !services_->front->isOpenByLink()) return;
  if (clientUpdateAction_) {
    clientUpdateAction_->stop();
    clientUpdateAction_->setUICallback(updateForwarder_.get());
  } else {
    clientUpdateAction_ = zvadaptors::ClientUpdateAdaptor::initWithUICallback(updateForwarder_.get(), services_->data);
  }
}

void DVNZVWndStartupRoomCtrl::onBeforShowWindow() {
  QWidget* w = window();
  if (w->width() > defaultWindowWidth_) w->resize(static_cast<int>(defaultWindowWidth_), w->height());
}

void DVNZVWndStartupRoomCtrl::languageChanged() {
  window()->setWindowTitle(isReconnectModel_ ? StartupText("startupMeetingRoomWnd_Title_Reconnect") : StartupText("MainTitle"));
  lab_State->setText(StartupText("startupMeetingRoomWnd_lab_State"));
  lab_Explain->setText(StartupText("startupMeetingRoomWnd_lab_Explain"));
  lab_RoomPsd->setText(StartupText("startupMeetingRoomWnd_lab_RoomPsd"));
  lab_Msg->setText(StartupText("startupMeetingRoomWnd_lab_Msg"));
  btn_Cancel->setText(StartupText("startupMeetingRoomWnd_btn_Cancel"));
  btn_Ok->setText(StartupText("startupMeetingRoomWnd_btn_Ok"));
  wnd_NeedPsd->setWindowTitle(StartupText("startupMeetingRoomWnd_lab_RoomPsd"));
}

void DVNZVWndStartupRoomCtrl::onAfterShowWindow() {
  dropAlert();
  // A start-up that is no reconnection ends one still pending (a link, or
  // a room chosen, while the window waited to try again).
  if (!isReconnectModel_) endReconnect();
  inputPsdCount_ = 0;
  isStartingUpRoom_ = true;
  updateCheckBesideStartup_ = false;
  load_Load->show();
  load_Load->startLoading();
  if (!startupRoomActionAdaptor_) initAction();
}

void DVNZVWndStartupRoomCtrl::startMeetingRoom() {
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupMeetingRoom();
}

void DVNZVWndStartupRoomCtrl::startupMeetingRoom() { queryConfigServerAddressesInfo(); }

void DVNZVWndStartupRoomCtrl::reconnectMeetingRoom() {
  timers_.Cancel(kReconnectTimerName);
  // In reconnect mode before initAction: a window still up from the
  // start-up that ended begins the new one there, which would otherwise
  // take it for an ordinary start-up and end the reconnection.
  setIsReconnectModel(true);
  initAction();
  reconnect_.Begin(services_->clock->SteadyNow());
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupMeetingRoom();
  // The core answers on a later turn, so the window is up before the
  // first progress text; a window still shown (a start-up that had not
  // ended) takes the reconnect title all the same.
  if (window()->isVisible()) languageChanged();
  showZVWindow();
}

void DVNZVWndStartupRoomCtrl::queryConfigServerAddressesInfo() {
  if (!services_->front) {
    startMeetingRoom();
    return;
  }
  std::weak_ptr<DVNZVWndStartupRoomCtrl*> weak = self_;
  platform::MainRunLoop::Handle main = services_->main;
  services_->front->queryConfigServerAddressesInfo(true, true, [weak, main](int status, bool success, int) {
    main.Post([weak, status, success] {
      auto self = weak.lock();
      if (!self || !*self) return;
      DVNZVWndStartupRoomCtrl* ctrl = *self;
      if (ctrl->services_->localFeatureSet) ctrl->services_->localFeatureSet();
      if (success) {
        ctrl->startMeetingRoom();
      } else if (status == MeetingFrontManager::kStatusEntranceFailed) {
        zvmodels::LoginParamObj login;
        zvmodels::NetworkParamObj network;
        if (ctrl->services_->container) {
          ctrl->services_->container->getLoginParamFromCache(&login);
          ctrl->services_->container->getNetworkParamFromCache(&network);
        }
        if (ctrl->services_->clearConfigChannel) ctrl->services_->clearConfigChannel();
        ctrl->updateCheckBesideStartup_ = true;
        if (ctrl->clientUpdateAction_) ctrl->clientUpdateAction_->startUpdate(&login, &network);
        ctrl->startMeetingRoom();
      } else {
        ctrl->showMsg(StartupText("GetServerAddressFailed"));
      }
    });
  });
}

void DVNZVWndStartupRoomCtrl::OnState(int64_t state) {
  if (state == 0) return;
  // From the room login on (3: the room's session was taken) each step
  // is the server's answer: it is there.
  if (state >= 3) reconnect_.Heard(services_->clock->SteadyNow());
  if (state == 5) {
    if (services_->clearConfigChannel) services_->clearConfigChannel();
    zvmodels::RoomInfoObj room;
    if (services_->container && services_->container->getCurrentRoomInfo(&room) &&
        services_->obtainNetworkFeatureWithCompanyID) {
      services_->obtainNetworkFeatureWithCompanyID(room.dwCompanyID);
    }
  }
  showStateText(zvcontrols::ZVCommonString::getCommonStringByKey(StartupStateKey(state)));
}

void DVNZVWndStartupRoomCtrl::showStateText(const QString& text) {
  const int64_t oldWidth = lab_State->width();
  lab_State->setText(text);
  lab_State->adjustSize();
  const int64_t newWidth = lab_State->width();
  const int64_t labelX = lab_State->x();
  QWidget* w = window();
  const int64_t wanted = WidenedWindowWidth(w->width(), labelX, oldWidth, newWidth);
  if (wanted != w->width()) {
    w->resize(static_cast<int>(wanted), w->height());
    if (QScreen* screen = w->screen()) {
      const QRect area = screen->availableGeometry();
      w->move(area.center().x() - w->width() / 2, w->y());
    }
  }
}

bool DVNZVWndStartupRoomCtrl::InputRoomPassword() {
  onNeedPsd();
  return true;
}

void DVNZVWndStartupRoomCtrl::onNeedPsd() {
  lab_Msg->setVisible(ShowWrongPasswordHint(inputPsdCount_));
  if (!wnd_NeedPsd->isVisible()) zvcontrols::OpenSheet(wnd_NeedPsd, nullptr, zvcontrols::SheetOptions{22});
  load_Load->stopLoading();
}

void DVNZVWndStartupRoomCtrl::onEnterPsdOK() {
  wnd_NeedPsd->accept();
  ++inputPsdCount_;
  if (services_->container) {
    zvmodels::LoginParamObj login;
    services_->container->getLoginParamFromCache(&login);
    login.strRoomPassword = edit_RoomPsd->text().toStdString();
    services_->container->setLoginParamToCache(&login);
  }
  edit_RoomPsd->clear();
  load_Load->startLoading();
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupMeetingRoomWhenInputRoomPassWord();
}

void DVNZVWndStartupRoomCtrl::onEnterPsdCancel() {
  wnd_NeedPsd->reject();
  edit_RoomPsd->clear();
  load_Load->stopLoading();
  backToRoomList();
}

void DVNZVWndStartupRoomCtrl::OnActionResult(int64_t result) {
  if (result != 0) {
    if (!isStartingUpRoom_) return;  // a late answer to a start-up that is over (see OnSessionClosed)
    if (reconnectAgain(ReconnectRetry::Failure::kResult, result)) return;
    showErrorByErrorCode(false, result);
    return;
  }
  if (services_->roomLoginSucceeded) services_->roomLoginSucceeded();
  if (services_->front && services_->container) {
    services_->front->saveLoginParamToConfig(
        [this] { services_->container->saveLoginInfoCacheToConfigOnLoginAction(); });
  }
  if (services_->container && services_->container->userMgr()) {
    zvmodels::RoomUserInfoObj me;
    services_->container->userMgr()->getLocalUser(&me);
    services_->defaults->SetInteger("configLastUserID", static_cast<int64_t>(me.dwUserID));
    services_->defaults->SetString("configLastUserName", me.strUserName);
    services_->defaults->Synchronize();
  }
  noteLanding();
  if (services_->front && services_->front->isSuccessEntranceConfigRep()) {
    zvmodels::RoomInfoObj room;
    zvmodels::ClientConfigObj config;
    if (services_->container) {
      services_->container->getCurrentRoomInfo(&room);
      if (services_->container->config()) services_->container->config()->ReadClientConfig(&config);
    }
    updateVersionWithCompanyID(room.dwCompanyID, config.strProductID);
  } else {
    enterMeetingRoom();
  }
}

void DVNZVWndStartupRoomCtrl::updateVersionWithCompanyID(uint64_t companyId, const std::string& productId) {
  MeetingFrontManager* front = services_->front;
  const bool isPublic = front && front->isPublicLoginType();
  const std::optional<std::string> address =
      front ? front->serverAddressByUrlKey(isPublic ? "ANALYSIS_CHECK_UPDATE" : "PRIVATE_CONFIG_CHECKUPDATE")
            : std::nullopt;
  if (!address || !services_->updateQuery) {
    enterMeetingRoom();
    return;
  }
  const std::string url = isPublic ? *address : front->configUrl() + *address;
  const std::string appKey = zvcontrols::GlobalMethods::appKey(false).toStdString();
  const std::string version = zvcontrols::GlobalMethods::productVersion().toStdString();
  const std::string language = zvcontrols::GlobalMethods::currentLanguage().toStdString();
  const uint64_t generation = ++updateGeneration_;
  std::shared_ptr<UpdateInformationQuery> query = services_->updateQuery;
  platform::MainRunLoop::Handle main = services_->main;
  std::weak_ptr<DVNZVWndStartupRoomCtrl*> weak = self_;
  // The agent's answer can take as long as the network likes: the meeting
  // is entered without it once the time-out passes.
  timers_.Start(kUpdateCheckTimerName, services_->updateQueryTimeoutSeconds, zvcontrols::NamedTimers::kOnce,
                [this, generation] { analyticsUpdateAnswered(generation, {}); });
  platform::StartBackgroundWork([=] {
    auto reply = query->updateInformationWithServerUrl(url, appKey, version, companyId, language, productId, !isPublic);
    main.Post([weak, generation, reply = std::move(reply)] {
      auto self = weak.lock();
      if (self && *self) (*self)->analyticsUpdateAnswered(generation, reply);
    });
  });
}

void DVNZVWndStartupRoomCtrl::analyticsUpdateAnswered(uint64_t generation,
                                                      const std::map<std::string, std::string>& reply) {
  if (generation != updateGeneration_) return;  // answered already, timed out, or its start-up is over
  dropUpdateCheck();
  const zvadaptors::UpdateVersionModel model = zvadaptors::UpdateVersionModel::initWithDic(reply);
  if (!model.offersUpdate()) {
    enterMeetingRoom();
    return;
  }
  analyticsPrompt_ = AnalyticsUpdatePrompt::From(zvcontrols::GlobalMethods::isZorvexStand(), model.optionalUpdate,
                                                 model.updateUrl.value_or(""));
  zvcontrols::AlertSpec spec;
  spec.message = QString::fromStdString(model.title.value_or(""));
  spec.informative = zvcontrols::ZVCommonString::getCommonStringByKey(model.optionalUpdate
                                                                          ? QStringLiteral("updateMsg_CanUpdateClient")
                                                                          : QStringLiteral("updateMsg_MustUpdateClient"))
                         .arg(QString::fromStdString(model.version.value_or("")),
                              QString::fromStdString(model.desc.value_or("")));
  for (const QString& key : analyticsPrompt_.buttonKeys)
    spec.buttons << zvcontrols::ZVCommonString::getCommonStringByKey(key);
  showAlert(spec, [this](int response) {
    const UpdateChoice choice = analyticsPrompt_.Choose(response);
    if (choice.kind == UpdateChoice::Kind::kGoOn) {
      enterMeetingRoom();
      return;
    }
    openAll(choice.open);
    exitStartMeeting();
  });
}

void DVNZVWndStartupRoomCtrl::enterMeetingRoom() {
  // No camera permission system here: the meeting opens at once.
  const bool reconnected = isReconnectModel_;
  if (!reconnected) window()->hide();
  endReconnect();
  isStartingUpRoom_ = false;
  // A rebuilt meeting is an ordinary one again: the next entry, from the
  // login window say, is not titled as a reconnection.
  isReconnectModel_ = false;
  load_Load->stopLoading();
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupSuccess();
  if (MainFrameWindow* main = services_->mainFrame) {
    // A reconnection given up, or left for a link or a room chosen, ends
    // here: this entry is the person's own.
    if (!reconnected) main->forgetLostMeeting();
    main->initAction();
    main->showZVWindow();
    main->startMeetingRoom();
  }
  tellLanding();
  // Back from a lost meeting, this window goes once the meeting window is
  // on the screen, not before (a window manager maps a new window some
  // time after it is shown): the person, who was in a meeting, is never
  // left looking at no window. A start-up begun again meanwhile keeps it.
  // On a loaded machine a meeting window can take longer than the
  // hand-over's usual limit to be mapped (seconds under a full build): the
  // start-up window waits for it longer rather than leave no window at all.
  if (reconnected) {
    zvcontrols::LeaveOnceAnotherWindowShows(
        window(),
        [this] {
          if (!isStartingUpRoom_) window()->hide();
        },
        kMeetingWindowWaitMs);
  }
  zvmodels::RoomInfoObj room;
  if (services_->uploadDeviceInfos && services_->container && services_->container->getCurrentRoomInfo(&room))
    services_->uploadDeviceInfos(room.dwCompanyID);
}

void DVNZVWndStartupRoomCtrl::noteLanding() {
  RoomLanding now;
  if (services_->container) {
    zvmodels::RoomInfoObj room;
    if (services_->container->getCurrentRoomInfo(&room)) {
      now.roomId = room.dwRoomID;
      now.roomName = QString::fromStdString(room.strRoomName);
    }
    zvmodels::RoomUserInfoObj me;
    if (services_->container->userMgr() && services_->container->userMgr()->getLocalUser(&me)) {
      now.userId = me.dwUserID;
      now.nick = QString::fromStdString(me.strNickName);
    }
  }
  landingNote_.clear();
  if (isReconnectModel_ && entered_) {
    const LandingChange change = CompareLanding(*entered_, now);
    if (change.otherRoom || change.otherName || change.otherUser) {
      zvcontrols::ZVLogAdaptor::Log(QStringLiteral("reconnected elsewhere: room %1 -> %2, user %3 -> %4")
                                        .arg(entered_->roomId)
                                        .arg(now.roomId)
                                        .arg(entered_->userId)
                                        .arg(now.userId));
    }
    if (change.told()) {
      landingNote_ = LandingMessage(change, *entered_, now,
                                    [](const QString& key) { return zvcontrols::ZVCommonString::getCommonStringByKey(key); });
    }
  }
  entered_ = now;
}

void DVNZVWndStartupRoomCtrl::tellLanding() {
  if (landingNote_.isEmpty()) return;
  zvcontrols::AlertSpec spec;
  spec.title = StartupText("MainTitle");
  spec.message = StartupText("startupMeetingRoomWnd_Landed_Title");
  spec.informative = std::exchange(landingNote_, QString());
  spec.style = zvcontrols::AlertSpec::Style::kInformational;
  spec.buttons << StartupText("Common_String_Ok");
  // On the meeting window the person now looks at; a note of an earlier
  // landing still open gives way to this one.
  if (landingAlert_) landingAlert_->done(zvcontrols::kAlertDismissed);
  QWidget* over = services_->mainFrame ? services_->mainFrame->meetingWidget() : nullptr;
  landingAlert_ = zvcontrols::ShowAlert(over, spec, [](int) {});
}

void DVNZVWndStartupRoomCtrl::backToRoomList(bool loginAgain) {
  endReconnect();
  dropUpdateCheck();  // its answer would enter the meeting left
  isStartingUpRoom_ = false;
  isReconnectModel_ = false;
  load_Load->stopLoading();
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->CancelStartup();
  window()->hide();
  road_->backFromStartup(loginAgain);
}

bool DVNZVWndStartupRoomCtrl::reconnectAgain(ReconnectRetry::Failure failure, int64_t result) {
  if (!isReconnectModel_ || !isStartingUpRoom_ || !reconnect_.active()) return false;
  if (reconnect_.Failed(failure, result, services_->clock->SteadyNow()) != ReconnectRetry::kTryAgain) {
    zvcontrols::ZVLogAdaptor::LogWithFormat("reconnection: given up after %d attempts (%d, %lld)",
                                            reconnect_.failures(), static_cast<int>(failure),
                                            static_cast<long long>(result));
    if (services_->reconnectAttemptFailed) services_->reconnectAttemptFailed(reconnect_.failures(), false);
    return false;
  }
  zvcontrols::ZVLogAdaptor::LogWithFormat("reconnection: attempt %d failed (%d, %lld); again in %.1f s",
                                          reconnect_.failures(), static_cast<int>(failure),
                                          static_cast<long long>(result), ReconnectRetry::kPauseSeconds);
  if (services_->reconnectAttemptFailed) services_->reconnectAttemptFailed(reconnect_.failures(), true);
  // What the core's start-up left (sessions, the room) goes before the next.
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->CancelStartup();
  // An update check (or its prompt) of this attempt, whose room login had
  // succeeded before the session went, belongs to the session lost: its
  // answer would enter a meeting over it and end the reconnection. The
  // next attempt checks again.
  dropUpdateCheck();
  dropAlert();
  showStateText(StartupText("systembarView_netState_Error"));
  load_Load->show();
  load_Load->startLoading();
  timers_.Start(kReconnectTimerName, ReconnectRetry::kPauseSeconds, zvcontrols::NamedTimers::kOnce, [this] {
    if (!isStartingUpRoom_ || !isReconnectModel_ || !reconnect_.active()) return;
    if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupMeetingRoom();
  });
  return true;
}

void DVNZVWndStartupRoomCtrl::dropUpdateCheck() {
  ++updateGeneration_;
  timers_.Cancel(kUpdateCheckTimerName);
}

void DVNZVWndStartupRoomCtrl::endReconnect() {
  reconnect_.End();
  timers_.Cancel(kReconnectTimerName);
}

void DVNZVWndStartupRoomCtrl::exitStartMeeting() {
  endReconnect();
  isStartingUpRoom_ = false;
  window()->hide();
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->ExitStartupMeetingRoom();
  if (services_->terminate) {
    services_->terminate();
  } else {
    QCoreApplication::quit();
  }
}

void DVNZVWndStartupRoomCtrl::quitStartup() {
  dropAlert();
  endReconnect();
  dropUpdateCheck();
  isStartingUpRoom_ = false;
  isReconnectModel_ = false;
  load_Load->stopLoading();
  if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->CancelStartup();
  // Left for a launch link: the window stays until the next one is on the
  // screen (the login window of the link, or this one again for its
  // start-up), so that links in quick succession never leave the person
  // looking at no window while each is unmapped and mapped again. A
  // start-up begun meanwhile keeps it (see initAction).
  if (!window()->isVisible()) return;
  zvcontrols::LeaveOnceAnotherWindowShows(window(), [this] {
    if (!isStartingUpRoom_) window()->hide();
  });
}

void DVNZVWndStartupRoomCtrl::showMsg(const QString& text) {
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {StartupText("Common_String_Ok")};
  showAlert(spec, [this](int response) {
    if (response == zvcontrols::kAlertFirstButtonReturn) backToRoomList();
  });
}

void DVNZVWndStartupRoomCtrl::showErrorByErrorCode(bool custom, int64_t code) {
  // One state behind the message: what went wrong, no indicator (neither
  // turning nor standing, as if something still loaded), no progress text
  // of a step that is over. A pending update check's answer would enter
  // the meeting behind the message.
  endReconnect();
  dropUpdateCheck();
  load_Load->stopLoading();
  load_Load->hide();
  const QString text = zvcontrols::ZVCommonString::getErrorMsgStringByErrorCode(custom, code);
  showStateText(text);
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {StartupText("Common_String_Ok")};
  const bool loginAgain = LogInAgainAfterStartupError(custom, code);
  showAlert(spec, [this, loginAgain](int) {
    if (MainFrameWindow* main = services_->mainFrame; main && main->bExistInstance()) {
      main->quitMeetingRoom();
      main->destroyMainFrame();
    }
    backToRoomList(loginAgain);
  });
}

void DVNZVWndStartupRoomCtrl::showAlert(const zvcontrols::AlertSpec& spec, std::function<void(int)> done) {
  dropAlert();
  const uint64_t generation = alertGeneration_;
  lastAlert_ = zvcontrols::ShowAlert(window(), spec, [this, generation, done = std::move(done)](int response) {
    if (generation == alertGeneration_ && done) done(response);
  });
}

void DVNZVWndStartupRoomCtrl::dropAlert() {
  ++alertGeneration_;
  if (lastAlert_) lastAlert_->reject();
}

// A start-up that is over (the meeting entered, the person gone back, the
// reconnection given up) has nothing more to tell: a late event of the
// core's attempt would put up a message over a window that has gone, after
// the person moved on (the same message a second time, after a given-up
// reconnection).
void DVNZVWndStartupRoomCtrl::OnSessionClosed() {
  if (!isStartingUpRoom_) return;
  if (reconnectAgain(ReconnectRetry::Failure::kSessionClosed, 0)) return;
  showErrorByErrorCode(true, 1);
}

void DVNZVWndStartupRoomCtrl::OnSessionCreateFailed() {
  if (!isStartingUpRoom_) return;
  if (reconnectAgain(ReconnectRetry::Failure::kSessionNotCreated, 0)) return;
  showErrorByErrorCode(true, 2);
}

void DVNZVWndStartupRoomCtrl::onClientNotNeedUpdate() {
  // A check beside the start-up answers while the meeting is being entered
  // (or already is): starting it again would log in a second time and leave
  // the program between two room sessions.
  if (updateCheckBesideStartup_) return;
  startMeetingRoom();
}

void DVNZVWndStartupRoomCtrl::onClientNeedUpdate(bool forced, const std::string& version,
                                                 const std::vector<std::string>& urls) {
  if (services_->container && services_->container->config()) {
    zvmodels::LoginParamObj stored;
    services_->container->config()->ReadLoginParam(&stored);
    if (!forced && road_ && road_->loginFromLink() && stored.bSetServerAddr) {
      if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupMeetingRoomWhenUpdateLater();
      return;
    }
  }
  prompt_ = UpdatePrompt::FromCoreResult(forced, urls);
  zvcontrols::AlertSpec spec;
  spec.message = StartupText("versionUpdate");
  spec.informative =
      zvcontrols::ZVCommonString::getCommonStringByKey(forced ? QStringLiteral("updateMsg_MustUpdateClient")
                                                              : QStringLiteral("updateMsg_CanUpdateClient"))
          .arg(QString::fromStdString(version), QString());
  for (const QString& key : prompt_.buttonKeys) spec.buttons << zvcontrols::ZVCommonString::getCommonStringByKey(key);
  showAlert(spec, [this](int response) { onUpdateReturnCode(response); });
}

void DVNZVWndStartupRoomCtrl::onUpdateReturnCode(int response) {
  const UpdateChoice choice = prompt_.Choose(response, false);
  if (choice.kind == UpdateChoice::Kind::kGoOn) {
    if (startupRoomActionAdaptor_) startupRoomActionAdaptor_->StartupMeetingRoomWhenUpdateLater();
    return;
  }
  openAll(choice.open);
  exitStartMeeting();
}

void DVNZVWndStartupRoomCtrl::onCheckUpdateFail(int64_t reason) {
  if (updateCheckBesideStartup_) {
    // The start-up goes on without the check: its failure (say, no update
    // service at the login address) only leaves a line in the log, rather
    // than an alert whose closing would leave the meeting just entered.
    zvcontrols::ZVLogAdaptor::LogWithFormat("update check failed (%lld) beside the start-up: ignored",
                                            static_cast<long long>(reason));
    return;
  }
  if (reason == 2) showErrorByErrorCode(true, 2);
  if (reason == 1) showErrorByErrorCode(true, 5);
}

void DVNZVWndStartupRoomCtrl::openAll(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    if (services_->openUrl) {
      services_->openUrl(url);
    } else {
      OpenWithDesktop(url);
    }
  }
}

}  // namespace zvlogin
