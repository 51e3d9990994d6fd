#include "platform/ui/ui_application.h"

#include <QApplication>
#include <cstdlib>

#include "platform/notification_hub.h"
#include "platform/ui/main_loop_bridge.h"

namespace platform::ui {

bool UiApplication::HasDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa != nullptr && std::string_view(qpa) == "offscreen")
    return true;
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

UiApplication::UiApplication(int& argc, char** argv, MainRunLoop& loop) : loop_(loop.GetHandle()) {
  if (QCoreApplication::instance() != nullptr) {
    app_ = qobject_cast<QApplication*>(QCoreApplication::instance());
  } else if (HasDisplay()) {
    // Qt aborts the process when its platform cannot start; the check above
    // keeps a machine without a display from getting there.
    app_ = new QApplication(argc, argv);
    owns_app_ = true;
  }
  if (app_ == nullptr) return;
  bridge_ = std::make_unique<MainLoopBridge>(loop);
  active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
  // Qt goes from active to inactive to hidden and back; only the edges of
  // "active" are news to the rest of the program.
  state_watch_ = std::make_unique<QObject>();
  QObject::connect(app_, &QGuiApplication::applicationStateChanged, state_watch_.get(), [this](Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active == active_) return;
    active_ = active;
    NotificationHub::Default().Post(active ? kApplicationDidBecomeActive : kApplicationWillResignActive);
  });
}

UiApplication::~UiApplication() {
  state_watch_.reset();
  bridge_.reset();
  if (owns_app_) delete app_;
}

int UiApplication::Exec() { return app_ != nullptr ? QApplication::exec() : -1; }

void UiApplication::Quit() {
  // quit() posts to the GUI thread's loop, so it is safe from any thread.
  if (app_ != nullptr) QMetaObject::invokeMethod(app_, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace platform::ui
