// Lets the owner's thread stop a viewer whose thread may be waiting for the
// main thread. The viewer window's bridge names the run loop it waits on
// and asks cancelled() before every wait; StopView cancels the signal, then
// joins the viewer thread inside a ScopedCancelWaits of that loop, so a
// main thread that stops a viewer never waits for a viewer thread that
// waits for it.
//
// Thread safety: every operation from any thread.
#pragma once

#include "baselib/wlock.h"
#include "platform/main_run_loop.h"

namespace vncview {

class ViewerStopSignal {
 public:
  void Cancel();
  bool cancelled() const;
  // Makes the signal usable again for a new start.
  void Reset();
  // The loop the window waits on (the process's main loop unless set).
  void SetLoop(platform::MainRunLoop::Handle loop);
  platform::MainRunLoop::Handle Loop() const;

 private:
  mutable WBASELIB::WPlainLock lock_;
  bool cancelled_ GUARDED_BY(lock_) = false;
  bool has_loop_ GUARDED_BY(lock_) = false;
  platform::MainRunLoop::Handle loop_ GUARDED_BY(lock_);
};

}  // namespace vncview
