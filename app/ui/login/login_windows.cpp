#include "app/ui/login/login_windows.h"

#include <QProcess>
#include <QString>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"
#include "app/ui/login/startup_rules.h"

namespace zvlogin {

namespace {
LoginWindows* g_current = nullptr;
// How long the user file's writer waits after a save for more: the login's
// login and network groups, saved one after the other, go out as one write.
constexpr int kUserFileCoalesceMs = 50;
}  // namespace

bool OpenWithDesktop(const std::string& url) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

LoginWindows::LoginWindows(LoginServices services) : services_(std::move(services)) {
  g_current = this;
  writeUserFileInBackground();
  login_ = std::make_unique<DVNZVWndLoginCtrl>(this, &services_);
  selectRoom_ = std::make_unique<DVNZVWndSelectRoomCtrl>(this, &services_);
  startupRoom_ = std::make_unique<DVNZVWndStartupRoomCtrl>(this, &services_);
}

LoginWindows::~LoginWindows() {
  if (g_current == this) g_current = nullptr;
  startupRoom_.reset();
  selectRoom_.reset();
  login_.reset();
  // What is pending is written now; later saves are written at once.
  if (!backgroundFile_.empty()) zvadaptors::ConfConfigAdaptor::writeUserFileAtOnce(backgroundFile_);
}

LoginWindows* LoginWindows::current() { return g_current; }

DVNZVWndLoginCtrl* DVNZVWndLoginCtrl::instance() { return g_current ? g_current->login() : nullptr; }
DVNZVWndSelectRoomCtrl* DVNZVWndSelectRoomCtrl::instance() { return g_current ? g_current->selectRoom() : nullptr; }
DVNZVWndStartupRoomCtrl* DVNZVWndStartupRoomCtrl::instance() {
  return g_current ? g_current->startupRoom() : nullptr;
}

void LoginWindows::writeUserFileInBackground() {
  // The login saves its groups of the user file on every login: written on
  // the main thread they held the way to the room list for tens of
  // milliseconds (each write waits for the disk). A writer thread takes the
  // user file's writes while the windows live; the core's configuration
  // flushes it when it ends at quit.
  if (!backgroundFile_.empty() || !services_.container || !services_.container->config()) return;
  std::string path = services_.container->config()->userFilePath();
  if (path.empty()) return;
  backgroundFile_ = std::move(path);
  zvadaptors::ConfConfigAdaptor::writeUserFileInBackground(backgroundFile_,
                                                           std::chrono::milliseconds(kUserFileCoalesceMs));
}

// ---------------------------------------------------------------- the road

void LoginWindows::prepareRoomList() {
  if (selectRoom_) selectRoom_->prepareWithList();
}

void LoginWindows::askForRoomList() {
  selectRoom_->initAction();
  if (selectRoom_->selectRoomActionAdaptor()) selectRoom_->selectRoomActionAdaptor()->StartSelectRoom();
}

void LoginWindows::showRoomList(std::function<void()> afterAnswerShown) {
  selectRoom_->showZVWindow();
  selectRoom_->runAfterAnswerShown(std::move(afterAnswerShown));
}

void LoginWindows::hideRoomList() {
  if (selectRoom_ && selectRoom_->window()->isVisible()) selectRoom_->window()->hide();
}

void LoginWindows::showStartup() {
  startupRoom_->initAction();
  startupRoom_->showZVWindow();
}

void LoginWindows::startupFromLink() { startupRoom_->startupMeetingRoom(); }

void LoginWindows::enterConfiguredRoom() { startupRoom_->startMeetingRoom(); }

zvadaptors::ClientUpdateDelegate* LoginWindows::startupUpdateDelegate() { return startupRoom_->updateDelegate(); }

void LoginWindows::startupWithoutUpdate() { startupRoom_->onClientNotNeedUpdate(); }

void LoginWindows::roomChosen() {
  startupRoom_->initAction();
  startupRoom_->setIsReconnectModel(false);
  startupRoom_->showZVWindow();
  if (startupRoom_->startupRoomActionAdaptor())
    startupRoom_->startupRoomActionAdaptor()->StartupMeetingRoomWhenUserSelectedRoom();
}

void LoginWindows::backFromRoomList() {
  login_->initAction();
  login_->showZVWindow();
}

void LoginWindows::backFromStartup(bool loginAgain) {
  // A launch link's server stays in the login's server list across the
  // reset, as leaving a meeting keeps it: logging in again goes where the
  // link went (the form still shows it), not to a list the reset left
  // without it, whose Network sheet then opened over no window.
  const std::vector<std::string> servers = login_->loginParam().lsServerAddr;
  login_->resetLoginInfoAfterUrlLogin();
  login_->initAction();
  std::vector<std::string>& list = login_->loginParam().lsServerAddr;
  bool kept = false;
  for (const std::string& server : servers) {
    if (std::find(list.begin(), list.end(), server) != list.end()) continue;
    list.push_back(server);
    kept = true;
  }
  if (kept) login_->onSetServerAddr();
  if (!loginAgain || BackToRoomListTarget(login_->loginParam()) == BackTarget::kShowLogin) {
    login_->showZVWindow();
  } else {
    login_->onLogin();
  }
}

bool LoginWindows::loginFromLink() const { return login_ && login_->isLoginWithParam(); }

void LoginWindows::languageChanged() {
  login_->languageChanged();
  selectRoom_->languageChanged();
  startupRoom_->languageChanged();
}

}  // namespace zvlogin
