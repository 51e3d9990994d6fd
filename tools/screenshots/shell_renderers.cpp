#include "tools/screenshots/shell_renderers.h"

#include <deque>
#include <string>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/shell/main_menu_controller.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "tools/screenshots/login_renderers.h"

namespace screenshots {

namespace {

// A controller as a meeting leaves it: a public login in a room of four
// broadcast videos, the training layout on, chair held, a main-speaker
// request pending.
std::shared_ptr<zvshell::ZVMainMenuController> MeetingMenu() {
  zvshell::ZVMainMenuController::Sources sources;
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

Shot ShellLayoutMenu() {
  auto menu = MeetingMenu();
  // The Layout menu drawn as a window of its own, so the window manager
  // shows it like the others (as a pop-up it would take the pointer).
  QMenu* layout = menu->menuAt(3);
  auto window = std::make_unique<QMenu>();
  window->setWindowFlags(Qt::Window);
  window->setWindowTitle(layout->title());
  for (QAction* item : layout->actions()) {
    if (item->isVisible()) window->addAction(item);
  }
  return Shot{std::move(window), nullptr, menu, nullptr};
}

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
  window->setFixedSize(320, 160);
  return Shot{std::move(window), nullptr, menu, nullptr};
}

// `build` with `code`'s string table current, English again afterwards;
// nothing without that table, so a missing table fails the picture.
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
      {"shell_layout_menu", ShellLayoutMenu},
      {"shell_about", ShellAboutWindow},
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
