#include "app/ui/login/login_windows.h"

#include <QProcess>
#include <QString>

#include "app/ui/login/login_window.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"

namespace zvlogin {

namespace {
LoginWindows* g_current = nullptr;
}  // namespace

bool OpenWithDesktop(const std::string& url) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

LoginWindows::LoginWindows(LoginServices services) : services_(std::move(services)) {
  g_current = this;
  login_ = std::make_unique<DVNZVWndLoginCtrl>(this, &services_);
  selectRoom_ = std::make_unique<DVNZVWndSelectRoomCtrl>(this, &services_);
  startupRoom_ = std::make_unique<DVNZVWndStartupRoomCtrl>(this, &services_);
}

LoginWindows::~LoginWindows() {
  if (g_current == this) g_current = nullptr;
  startupRoom_.reset();
  selectRoom_.reset();
  login_.reset();
}

LoginWindows* LoginWindows::current() { return g_current; }

void LoginWindows::languageChanged() {
  login_->languageChanged();
  selectRoom_->languageChanged();
  startupRoom_->languageChanged();
}

}  // namespace zvlogin
