// Start-up of the user interface: the one QApplication of the process, made
// on the thread that becomes the GUI thread, with the project's main run
// loop driven from Qt's event loop (MainLoopBridge) so that every window
// built on this layer runs its view work through the main run loop.
//
//   platform::MainRunLoop loop;
//   loop.MakeMain();
//   platform::ui::UiApplication app(argc, argv, loop);
//   if (!app.Ok()) ...             // no display
//   app.Exec();                    // until Quit()
//
// The application's activity (Qt's application state going to or from
// active) is posted to the process's notification hub, when there is one,
// as kApplicationDidBecomeActive and kApplicationWillResignActive.
//
// Threads: construct, Exec and destroy on the main run loop's thread; Quit
// from any thread.
#pragma once

#include <memory>

#include "platform/main_run_loop.h"

class QApplication;
class QObject;

namespace platform::ui {

class MainLoopBridge;

class UiApplication {
 public:
  // Creates the QApplication unless one exists (then it is used and left
  // alone at destruction), and bridges `loop` into Qt's event loop. `argc`
  // and `argv` must outlive the object, as Qt requires.
  UiApplication(int& argc, char** argv, MainRunLoop& loop);
  ~UiApplication();
  UiApplication(const UiApplication&) = delete;
  UiApplication& operator=(const UiApplication&) = delete;

  // False when Qt could not open its platform (no display reachable).
  bool Ok() const { return app_ != nullptr; }
  QApplication* app() const { return app_; }

  // Runs Qt's event loop (and with it the main run loop) until Quit().
  int Exec();
  // Ends Exec(). Any thread.
  void Quit();

  // Whether a display can be reached ($DISPLAY or $WAYLAND_DISPLAY set, or
  // an offscreen platform chosen). Any thread.
  static bool HasDisplay();

 private:
  QApplication* app_ = nullptr;
  bool owns_app_ = false;
  MainRunLoop::Handle loop_;
  std::unique_ptr<MainLoopBridge> bridge_;
  // The context of the application-state connection: it ends with this
  // object, also when the QApplication (not ours) lives on.
  std::unique_ptr<QObject> state_watch_;
  bool active_ = false;
};

}  // namespace platform::ui
