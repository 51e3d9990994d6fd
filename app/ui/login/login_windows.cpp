#include "app/ui/login/login_windows.h"

#include <QProcess>
#include <QString>

#include <chrono>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_writer.h"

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
  if (!backgroundFile_.empty()) meetingcore::WriteAtOnce(backgroundFile_);
}

LoginWindows* LoginWindows::current() { return g_current; }

void LoginWindows::writeUserFileInBackground() {
  // The login saves its groups of the user file on every login: written on
  // the main thread they held the way to the room list for tens of
  // milliseconds (each write waits for the disk). A writer thread takes the
  // user file's writes while the windows live; the core's configuration
  // flushes it when it ends at quit.
  if (!backgroundFile_.empty() || !services_.container || !services_.container->config()) return;
  CConfConfig* config = services_.container->config()->confConfig();
  if (config == nullptr || config->Persist().Path().empty()) return;
  backgroundFile_ = config->Persist().Path();
  meetingcore::WriteInBackground(backgroundFile_, std::chrono::milliseconds(kUserFileCoalesceMs));
}

void LoginWindows::languageChanged() {
  login_->languageChanged();
  selectRoom_->languageChanged();
  startupRoom_->languageChanged();
}

}  // namespace zvlogin
