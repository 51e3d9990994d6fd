/*
 * Passes the shell's calls on to the login, room list and start-up controllers. Each call looks
 * its controller up again through instance() and forwards nothing when that is null, so no pointer
 * is kept here that could outlive a window. The three orderFront methods share Raise, and
 * onLoginWithParam moves a link's record into the login window's own type.
 */
#include "app/shell/login_window_link.h"

#include <QWidget>

#include "app/shell/launch_link.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"

namespace zvshell {

std::string DescribeLoginParam(const UrlLoginParam& p) {
  return "link login: kind " + std::to_string(p.loginKind) + ", user \"" + p.userName + "\", room \"" + p.roomID +
         "\", nickname \"" + p.nickName + "\", server \"" + p.svrAddress + "\", port " + std::to_string(p.svrPort) +
         ", sType " + std::to_string(p.sType) + (p.userPwd.empty() ? "" : ", with password") +
         (p.roomPwd.empty() ? "" : ", with room password");
}

namespace {

// A hidden window stays hidden: this changes only the stacking and asks for activation, so it
// cannot bring back a window that was closed.
void Raise(zvcontrols::ZVWindowController* ctrl) {
  if (ctrl == nullptr || ctrl->window() == nullptr || !ctrl->window()->isVisible()) return;
  ctrl->window()->raise();
  ctrl->window()->activateWindow();
}

}  // namespace

void RealLoginWindow::initAction() {
  if (auto* w = zvlogin::DVNZVWndLoginCtrl::instance()) w->initAction();
}

void RealLoginWindow::showZVWindow() {
  if (auto* w = zvlogin::DVNZVWndLoginCtrl::instance()) w->showZVWindow();
}

void RealLoginWindow::onLoginWithParam(UrlLoginParam param) {
  // Logged before the lookup, so a link that finds no login window still leaves a line, and before
  // the moves below take the strings away.
  if (log_) log_(DescribeLoginParam(param));
  auto* w = zvlogin::DVNZVWndLoginCtrl::instance();
  if (w == nullptr) return;
  // A separate type with the same name as the parameter's, filled field by field: a field added to
  // both records is lost unless it is copied here too.
  zvlogin::UrlLoginParam p;
  p.loginKind = param.loginKind;
  p.userName = std::move(param.userName);
  p.roomID = std::move(param.roomID);
  p.roomPwd = std::move(param.roomPwd);
  p.userPwd = std::move(param.userPwd);
  p.svrAddress = std::move(param.svrAddress);
  p.nickName = std::move(param.nickName);
  p.svrPort = param.svrPort;
  p.autoLogin = param.autoLogin;
  p.sType = param.sType;
  w->onLoginWithParam(std::move(p));
}

void RealLoginWindow::quitLogin() {
  if (auto* w = zvlogin::DVNZVWndLoginCtrl::instance()) w->quitLogin();
}

void RealLoginWindow::languageChanged() {
  if (auto* w = zvlogin::DVNZVWndLoginCtrl::instance()) w->languageChanged();
}

void RealLoginWindow::orderFront() { Raise(zvlogin::DVNZVWndLoginCtrl::instance()); }

void RealRoomListWindow::quitSelectRoom() {
  if (auto* w = zvlogin::DVNZVWndSelectRoomCtrl::instance()) w->quitSelectRoom();
}

void RealRoomListWindow::languageChanged() {
  if (auto* w = zvlogin::DVNZVWndSelectRoomCtrl::instance()) w->languageChanged();
}

void RealRoomListWindow::orderFront() { Raise(zvlogin::DVNZVWndSelectRoomCtrl::instance()); }

void RealStartupWindow::quitStartup() {
  if (auto* w = zvlogin::DVNZVWndStartupRoomCtrl::instance()) w->quitStartup();
}

void RealStartupWindow::languageChanged() {
  if (auto* w = zvlogin::DVNZVWndStartupRoomCtrl::instance()) w->languageChanged();
}

// The caller gets no sign when the start-up window is hidden or gone and nothing was raised.
void RealStartupWindow::orderFront() { Raise(zvlogin::DVNZVWndStartupRoomCtrl::instance()); }

}  // namespace zvshell
