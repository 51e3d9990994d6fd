#include "tools/screenshots/shell_renderers.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/shell/main_menu_controller.h"
#include "app/shell/media_authorization.h"
#include "app/shell/user_message.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "platform/paths.h"
#include "tools/screenshots/login_renderers.h"
#include "tools/screenshots/opened_shots.h"

namespace screenshots {

namespace {

// A controller as a meeting leaves it: a public login in a room of four
// broadcast videos, the training layout on, chair held, a main-speaker
// request pending.
// `manual`: the branded build ships a user manual, so the Help menu holds
// its entry (without one the Help title is greyed and never opens).
std::shared_ptr<zvshell::ZVMainMenuController> MeetingMenu(bool manual = false) {
  zvshell::ZVMainMenuController::Sources sources;
  // The program's images (the About window's logo) as the program finds them.
  sources.resourceFolder = platform::ResourceFolder();
  if (manual) {
    sources.readOemInfo = [] {
      zvmodels::tagOEMInfoObj oem;
      oem.sManualFile = "manual.pdf";
      return oem;
    };
  }
  sources.isPublicLoginType = [] { return true; };
  sources.getRoomConfig = [](zvmodels::RoomConfigObj* room) {
    room->dwVideoBrdCount = 4;
    return true;
  };
  sources.readClientConfig = [] {
    zvmodels::ClientConfigObj config;
    config.strClientVersion = "0.1";
    return config;
  };
  auto menu = std::make_shared<zvshell::ZVMainMenuController>(std::move(sources));
  menu->initAction();
  menu->initSplitScreenMenu();
  menu->languageChanged();
  menu->setEnabledMeetingMenu(true);
  menu->setEnabledLayoutMenu(true);
  menu->updateChairMenuItem(true, 1);
  menu->updateMainMenuItem(true, 1);
  zvmodels::RoomWndStateObj state;
  state.layoutMode = 2;
  state.splitArea.userData = 3;
  menu->setWndState(state);
  return menu;
}

// The login window as the program shows it, its menu bar as a meeting
// leaves it (Meeting and Layout menus on).
Shot ShellLoginWithMenuBar() { return LoginWindowWithMenuBar(true); }

// The menu at `position` of the menu bar (0 application, 1 Meeting, 2
// Share, 3 Layout, 4 Window, 5 Help) as it opens in a meeting, drawn as a
// window of its own, so the window manager shows it like the others (as a
// pop-up it would take the pointer). The Help menu holds only the manual's
// entry, so it is drawn from a build that has a manual.
Shot ShellMenuAt(int position) {
  auto menu = MeetingMenu(position == 5);
  QMenu* opened = menu->menuAt(position);
  auto window = std::make_unique<QMenu>();
  window->setWindowFlags(Qt::Window);
  window->setWindowTitle(opened->title());
  // Entries and separators as the menu shows them.
  for (QAction* item : opened->actions()) {
    if (item->isVisible()) window->addAction(item);
  }
  return Shot{std::move(window), nullptr, menu, nullptr};
}

Shot ShellApplicationMenu() { return ShellMenuAt(0); }
Shot ShellMeetingMenu() { return ShellMenuAt(1); }
Shot ShellShareMenu() { return ShellMenuAt(2); }
Shot ShellLayoutMenu() { return ShellMenuAt(3); }
Shot ShellWindowMenu() { return ShellMenuAt(4); }
Shot ShellHelpMenu() { return ShellMenuAt(5); }

Shot ShellAboutWindow() {
  auto menu = MeetingMenu();
  // The About window inside a window the tool owns (and deletes, with the
  // About window in it).
  auto window = std::make_unique<QWidget>();
  QDialog* about = menu->aboutWindow();
  window->setWindowTitle(about->windowTitle());
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  about->setParent(window.get(), Qt::Widget);
  layout->addWidget(about);
  // As wide as the program shows it at least, and as tall as the logo and
  // the texts under it need.
  const QSize need = window->sizeHint();
  window->setFixedSize(std::max(320, need.width()), std::max(160, need.height()));
  return Shot{std::move(window), nullptr, menu, nullptr};
}

// The warning the program shows when the camera (or microphone) exists but
// will not open, or when the screen cannot be read for a desktop share: the permission manager's own alert (its keys), refused by
// probes that find a device that cannot be opened, in the box the program
// puts it in.
Shot MediaRefusedAlert(zvshell::MediaKind kind) {
  zvshell::AuthorizationAlert shown;
  bool asked = false;
  zvshell::ZVMediaAuthorizationManager::Env env;
  env.probes.cameraCount = [] { return int64_t{1}; };
  env.probes.cameraOpens = [] { return false; };
  env.probes.microphoneCount = [] { return int64_t{1}; };
  env.probes.microphoneOpens = [] { return false; };
  env.probes.screenReadable = [] { return false; };
  env.showAlert = [&](const zvshell::AuthorizationAlert& alert, std::function<void(int)>) {
    shown = alert;
    asked = true;
  };
  zvshell::ZVMediaAuthorizationManager permissions(std::move(env));
  if (kind == zvshell::MediaKind::kCamera)
    permissions.videoAuthorizationCheck();
  else if (kind == zvshell::MediaKind::kMicrophone)
    permissions.audioAuthorizationCheck();
  else
    permissions.screenRecordAuthorizationCheck(1);  // as the desktop share asks
  if (!asked) return Shot{};
  auto text = [](const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); };
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, text(shown.titleKey),
                                           *shown.messageKey ? text(shown.messageKey) : QString(), QMessageBox::NoButton);
  box->addButton(text(shown.okKey), QMessageBox::AcceptRole);
  box->addButton(text(shown.cancelKey), QMessageBox::RejectRole);
  zvcontrols::BalanceAlertText(box.get());
  zvcontrols::UseDrawnWarningIcon(box.get());
  return Shot{std::move(box), nullptr, nullptr, nullptr};
}

Shot CameraRefusedAlert() { return MediaRefusedAlert(zvshell::MediaKind::kCamera); }
Shot MicrophoneRefusedAlert() { return MediaRefusedAlert(zvshell::MediaKind::kMicrophone); }
Shot ScreenRefusedAlert() { return MediaRefusedAlert(zvshell::MediaKind::kScreen); }

// The shell's own message to the person: here that a settings file could
// not be read and was kept aside, its path in the sentence.
Shot UserMessage() {
  DialogsOffScreen off_screen;
  QMessageBox* box =
      zvshell::ShowUserMessage("userDefaults_msg_KeptAside", "/home/alice/.config/zorvex/user-defaults.json.unreadable");
  return DetachedDialog(box, nullptr);
}
}  // namespace

std::shared_ptr<void> WithMenuBar(QWidget* window, bool in_meeting) {
  std::shared_ptr<zvshell::ZVMainMenuController> menu = MeetingMenu();
  menu->setEnabledMeetingMenu(in_meeting);
  menu->setEnabledLayoutMenu(in_meeting);
  menu->showMenuBarIn(window);
  return menu;
}

std::vector<Renderer> ShellRenderers() {
  struct Window {
    const char* name;
    Shot (*build)();
  };
  static constexpr Window kWindows[] = {
      {"shell_login_menu_bar", ShellLoginWithMenuBar},
      {"shell_application_menu", ShellApplicationMenu},
      {"shell_meeting_menu", ShellMeetingMenu},
      {"shell_share_menu", ShellShareMenu},
      {"shell_layout_menu", ShellLayoutMenu},
      {"shell_window_menu", ShellWindowMenu},
      {"shell_help_menu", ShellHelpMenu},
      {"shell_about", ShellAboutWindow},
      {"shell_camera_alert", CameraRefusedAlert},
      {"shell_microphone_alert", MicrophoneRefusedAlert},
      {"shell_screen_alert", ScreenRefusedAlert},
      {"shell_user_message", UserMessage},
  };
  std::vector<Renderer> renderers;
  for (const Window& window : kWindows) {
    renderers.push_back({window.name, InLanguage("en", window.build)});
    for (const char* code : {"zh-Hans", "zh-Hant"}) {
      static std::deque<std::string> names;  // the renderers point at their names; a deque keeps them in place
      names.push_back(std::string(window.name) + "_" + code);
      renderers.push_back({names.back().c_str(), InLanguage(code, window.build)});
    }
  }
  return renderers;
}

}  // namespace screenshots
