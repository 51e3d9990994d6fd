// Drives the project's main run loop from Qt's event loop: a QSocketNotifier
// watches the loop's descriptor (readable while tasks wait) and runs the
// queued tasks each time it turns readable. Where the loop has no descriptor
// a 5 ms timer polls it instead. Made once, by UiApplication (tests make
// their own), so every window inherits it.
//
// Threads: create and destroy on the loop's thread, which is Qt's GUI thread.
// The loop must outlive the bridge.
#pragma once

#include <memory>

#include "platform/main_run_loop.h"

namespace platform::ui {

class MainLoopBridge {
 public:
  explicit MainLoopBridge(MainRunLoop& loop);
  ~MainLoopBridge();
  MainLoopBridge(const MainLoopBridge&) = delete;
  MainLoopBridge& operator=(const MainLoopBridge&) = delete;

  // True when the loop's descriptor is watched (false: the timer polls).
  bool UsesDescriptor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
