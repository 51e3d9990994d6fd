// DisplayChangeWatcher: tells the main thread that the X screen changed its
// size or layout (XRandR screen-change events on the root window), once
// per burst: a monitor plugged in, a resolution chosen or a laptop docked
// come as several events in a row, and the recording should restart once,
// after the last of them.
//
//   DisplayChangeWatcher watcher("", main, [&] { rec.onDisplayReconfigured(); });
//   if (!watcher.Ok()) ...  // no X display, or no RandR on it: nothing watched
//
// The callback runs on the main thread when `settle` has passed without a
// further event. Destroying the watcher (on the main thread) stops it: no
// callback runs after the destructor returns, also for a burst still
// settling.
//
// The X libraries are opened at run time, so a program without them or
// without a display still starts (Ok() is then false). Like every Xlib
// client, the watcher cannot outlive its X server: Xlib ends the process
// on a broken connection.
//
// Ownership: owns its own X connection and its thread, which waits on the
// connection and a wake-up descriptor and only posts to the main loop; the
// destructor wakes and joins it. Threads: made and destroyed on the main
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/main_run_loop.h"

namespace zvadaptors {

class DisplayChangeWatcher {
 public:
  static constexpr std::chrono::milliseconds kSettle{500};

  // `display` empty: $DISPLAY.
  DisplayChangeWatcher(const std::string& display, platform::MainRunLoop::Handle main, std::function<void()> changed,
                       std::chrono::milliseconds settle = kSettle);
  ~DisplayChangeWatcher();
  DisplayChangeWatcher(const DisplayChangeWatcher&) = delete;
  DisplayChangeWatcher& operator=(const DisplayChangeWatcher&) = delete;

  // Watching: the display opened and has RandR.
  bool Ok() const { return m_Thread.joinable(); }

 private:
  struct Connection;
  // The thread's loop; `self` is how its notices find the watcher.
  void Run(const std::weak_ptr<DisplayChangeWatcher*>& self);

  platform::MainRunLoop::Handle m_Main;
  std::function<void()> m_Changed;
  std::chrono::milliseconds m_Settle;
  std::unique_ptr<Connection> m_pConnection;
  int m_nWake = -1;  // eventfd the destructor writes
  // Posted notices hold this weakly: gone, they do nothing.
  std::shared_ptr<DisplayChangeWatcher*> m_pSelf;
  std::thread m_Thread;
};

}  // namespace zvadaptors
