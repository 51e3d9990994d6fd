#include "tools/screenshots/login_renderers.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/login_windows.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"
#include "app/ui/login/update_prompt.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "platform/ui/qt_timers.h"
#include "tools/screenshots/opened_shots.h"
#include "tools/screenshots/shell_renderers.h"

namespace screenshots {

namespace {


// The windows over a meeting data that never starts: nothing is sent, the
// windows show what they are given.
struct Windows {
  Windows()
      : bus(platform::MainRunLoop::Main()),
        data(&bus),
        defaults("/nonexistent/zorvex-screenshots/user-defaults.json") {
    zvlogin::LoginServices services;
    services.data = &data;
    services.defaults = &defaults;
    services.clock = &timers;
    services.main = platform::MainRunLoop::Main();
    services.openUrl = [](const std::string&) {};
    services.terminate = [] {};
    windows = std::make_unique<zvlogin::LoginWindows>(std::move(services));
  }
  MsgMgr bus;
  CConfDataContainer data;
  platform::UserDefaults defaults;
  platform::ui::QtTimers timers;
  std::unique_ptr<zvlogin::LoginWindows> windows;
};

// A top-level frame holding `content` (a controller's window, moved into it),
// titled like it; the windows stay with the frame until it goes.
Shot Framed(std::shared_ptr<Windows> windows, QWidget* content, bool in_meeting = false) {
  auto frame = std::make_unique<QWidget>();
  frame->setWindowTitle(content->windowTitle());
  auto* layout = new QVBoxLayout(frame.get());
  layout->setContentsMargins(0, 0, 0, 0);
  const QSize size = content->size();
  content->setParent(frame.get());
  content->setWindowFlags(Qt::Widget);
  layout->addWidget(content);
  content->show();
  // The program shows the menu bar at the window's top.
  std::shared_ptr<void> menu = WithMenuBar(frame.get(), in_meeting);
  frame->resize(size.width(), size.height() + frame->layout()->menuBar()->sizeHint().height());
  // A still picture: the turning indicators stand at their first angle.
  for (auto* loading : frame->findChildren<zvcontrols::ZVLoading*>()) loading->stopLoading();
  // The menus go after the windows' last paint, with the windows.
  auto keep = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(windows, menu);
  return Shot{std::move(frame), nullptr, keep, nullptr};
}

Shot Login(int segment, bool in_meeting) {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndLoginCtrl* login = w->windows->login();
  login->loginParam().lsServerAddr = {"meet.example.com"};
  login->loginParam().lsUserName = {"alice", "bob"};
  login->loginParam().strLastUserName = "alice";
  login->loginParam().strLastNickName = "Guest";
  login->loginParam().dwLoginRoomID = 101;
  login->loginParam().bLoginWithUnRegister = segment;
  login->showZVWindow();
  login->window()->hide();
  login->window()->resize(440, 420);
  return Framed(w, login->window(), in_meeting);
}
Shot LoginAccount() { return Login(0, false); }
Shot LoginRoom() { return Login(1, false); }

// The login window's sheet when the server refuses the login (here: the
// user is not known), as the window opens it.
Shot LoginAlert() {
  DialogsOffScreen off_screen;
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndLoginCtrl* login = w->windows->login();
  login->showZVWindow();
  login->window()->hide();
  login->OnActionResult(8193);
  Shot shot = DetachedDialog(login->lastAlert(), w);
  // The refusal shows the window again; only the sheet stands on the
  // screen for the picture (the window would show through it).
  login->window()->hide();
  return shot;
}

// The update check's answer that a newer version can be had: the window's
// sheet with the store's and the web page's buttons.
Shot UpdatePrompt() {
  DialogsOffScreen off_screen;
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndLoginCtrl* login = w->windows->login();
  login->showZVWindow();
  login->window()->hide();
  login->onClientNeedUpdate(
      false, "3.1", {std::string(zvlogin::kAppStorePrefix) + "app/zorvex", "https://example.com/zorvex-3.1.tar.gz"});
  return DetachedDialog(login->lastAlert(), w);
}

Shot RoomList(size_t count) {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndSelectRoomCtrl* rooms = w->windows->selectRoom();
  rooms->showZVWindow();
  rooms->window()->hide();
  if (count != static_cast<size_t>(-1)) {
    std::vector<zvmodels::RoomInfoObj> list(count);
    const char* names[] = {"Lobby", "Board room", "\xE5\xBC\x80\xE5\x8F\x91\xE9\x83\xA8\xE5\x91\xA8\xE4\xBC\x9A"};
    for (size_t i = 0; i < count; ++i) {
      list[i].dwRoomID = 101 + i;
      list[i].strRoomName = i < 3 ? names[i] : "Room " + std::to_string(101 + i);
      list[i].dwCurUserCount = (i * 7919) % 50;
      list[i].dwMaxUserCount = 50;
    }
    rooms->LoadRoomList(list);
  }
  return Framed(w, rooms->window());
}
Shot RoomListRequesting() { return RoomList(static_cast<size_t>(-1)); }
Shot RoomListEmpty() { return RoomList(0); }
Shot RoomList3() { return RoomList(3); }
Shot RoomList10000() { return RoomList(10000); }

template <int kState>
Shot Startup() {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndStartupRoomCtrl* startup = w->windows->startupRoom();
  startup->showZVWindow();
  startup->window()->hide();
  if (kState > 0) startup->OnState(kState);
  return Framed(w, startup->window());
}

// A lost meeting's start-up whose attempt failed (the server away for a
// moment): it says it reconnects and tries again, turning.
Shot StartupReconnecting() {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndStartupRoomCtrl* startup = w->windows->startupRoom();
  startup->reconnectMeetingRoom();
  startup->window()->hide();
  startup->OnSessionCreateFailed();
  return Framed(w, startup->window());
}

// A start-up that failed (here: the server not reached), behind its
// message: the reason, and no indicator as if something still loaded.
Shot StartupFailed() {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndStartupRoomCtrl* startup = w->windows->startupRoom();
  startup->showZVWindow();
  startup->window()->hide();
  startup->OnState(8);
  startup->OnSessionCreateFailed();  // its message is a window of its own (login_alert shows one)
  return Framed(w, startup->window());
}

Shot StartupPassword() {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndStartupRoomCtrl* startup = w->windows->startupRoom();
  startup->showZVWindow();
  startup->window()->hide();
  QDialog* sheet = startup->passwordSheet();
  startup->wrongPasswordHint()->setVisible(true);  // the second prompt
  sheet->setParent(nullptr);
  sheet->setWindowFlags(Qt::Window);
  sheet->adjustSize();
  return Shot{std::unique_ptr<QWidget>(sheet), nullptr, w, nullptr};
}

// The entrance server's sheet of the login window (Network settings): a
// custom server named, with its port, as the person opens it again.
Shot LoginServerSheet() {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndLoginCtrl* login = w->windows->login();
  login->loginParam().lsServerAddr = {"meet.example.com", "10.0.0.7"};
  login->showZVWindow();
  login->window()->hide();
  QDialog* sheet = login->settingsSheet();
  login->btnCustomServer()->setChecked(true);
  // The fields as a stored custom server fills them (the sheet opened as a
  // sheet would close itself with its hidden window).
  if (auto* address = sheet->findChild<zvcontrols::ZVComboBox*>()) {
    address->clear();
    for (const std::string& known : login->loginParam().lsServerAddr) address->addItem(QString::fromStdString(known));
    address->setEditText(QStringLiteral("meet.example.com"));
  }
  for (auto* edit : sheet->findChildren<QLineEdit*>()) {
    if (edit->parentWidget() == sheet && edit->text().isEmpty()) edit->setText(QStringLiteral("8443"));
  }
  sheet->setParent(nullptr);
  sheet->setWindowFlags(Qt::Window);
  sheet->adjustSize();
  return Shot{std::unique_ptr<QWidget>(sheet), nullptr, w, nullptr};
}

// The login under way: the form gone, the indicator in its place (no
// server to answer, so it stays there).
Shot LoginLoggingIn() {
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndLoginCtrl* login = w->windows->login();
  login->loginParam().lsServerAddr = {"meet.example.com"};
  login->loginParam().lsUserName = {"alice"};
  login->loginParam().strLastUserName = "alice";
  login->showZVWindow();
  login->window()->hide();
  login->window()->resize(440, 420);
  login->editPsd()->setText(QStringLiteral("secret-word"));
  login->onLogin();
  if (!login->isLoading()) return Shot{};
  return Framed(w, login->window());
}

// The login window's refusal of a form without a password, as its sheet.
Shot LoginRefusalAlert() {
  DialogsOffScreen off_screen;
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndLoginCtrl* login = w->windows->login();
  login->loginParam().lsServerAddr = {"meet.example.com"};
  login->loginParam().lsUserName = {"alice"};
  login->loginParam().strLastUserName = "alice";
  login->showZVWindow();
  login->window()->hide();
  login->editPsd()->clear();
  login->onLogin();
  return DetachedDialog(login->lastAlert(), w);
}

// The room list's sheet when Enter is pressed with no room to enter.
Shot RoomListAlert() {
  DialogsOffScreen off_screen;
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndSelectRoomCtrl* rooms = w->windows->selectRoom();
  rooms->showZVWindow();
  rooms->window()->hide();
  rooms->LoadRoomList({});
  rooms->onEnterRoom(-1, true);
  return DetachedDialog(rooms->lastAlert(), w);
}

// The start-up's sheet when the meeting's server cannot be reached: the
// reason, and OK to go back.
Shot StartupAlert() {
  DialogsOffScreen off_screen;
  auto w = std::make_shared<Windows>();
  zvlogin::DVNZVWndStartupRoomCtrl* startup = w->windows->startupRoom();
  startup->showZVWindow();
  startup->window()->hide();
  startup->OnState(8);
  startup->OnSessionCreateFailed();
  return DetachedDialog(startup->lastAlert(), w);
}
}  // namespace

Shot LoginWindowWithMenuBar(bool in_meeting) { return Login(0, in_meeting); }

std::vector<Renderer> LoginRenderers() {
  const std::pair<const char*, Shot (*)()> shots[] = {
      {"login_account", LoginAccount},
      {"login_room", LoginRoom},
      {"login_alert", LoginAlert},
      {"login_update_prompt", UpdatePrompt},
      {"room_list_requesting", RoomListRequesting},
      {"room_list_empty", RoomListEmpty},
      {"room_list_3", RoomList3},
      {"room_list_10000", RoomList10000},
      {"startup_state_1", Startup<1>},
      {"startup_state_2", Startup<2>},
      {"startup_state_3", Startup<3>},
      {"startup_state_4", Startup<4>},
      {"startup_state_5", Startup<5>},
      {"startup_state_6", Startup<6>},
      {"startup_state_7", Startup<7>},
      {"startup_state_8", Startup<8>},
      {"startup_state_reconnecting", StartupReconnecting},
      {"startup_state_failed", StartupFailed},
      {"startup_password", StartupPassword},
      {"login_server_sheet", LoginServerSheet},
      {"login_logging_in", LoginLoggingIn},
      {"login_refusal_alert", LoginRefusalAlert},
      {"room_list_alert", RoomListAlert},
      {"startup_alert", StartupAlert},
  };
  // Renderer keeps a pointer to its name: the names live for the program.
  static std::deque<std::string> names;
  std::vector<Renderer> renderers;
  for (const auto& [name, build] : shots) {
    for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
      names.push_back(std::string(code) == "en" ? std::string(name) : std::string(name) + "_" + code);
      renderers.push_back(Renderer{names.back().c_str(), InLanguage(code, build)});
    }
  }
  return renderers;
}

}  // namespace screenshots
