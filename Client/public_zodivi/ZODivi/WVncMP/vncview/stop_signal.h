// Lets the owner's thread cancel what a viewer thread waits for on the main
// thread. The viewer window's bridge registers how to abort its current
// wait; StopView cancels before it joins the viewer thread, so a main
// thread that stops a viewer never waits for a viewer thread that waits for
// it. Once cancelled, every later wait must be refused at once.
//
// Thread safety: every operation from any thread. The canceller runs on the
// cancelling thread, under the signal's lock, and must not block.
#pragma once

#include <functional>

#include "baselib/wlock.h"

namespace vncview {

class ViewerStopSignal {
 public:
  // Cancels (once) and runs the registered canceller.
  void Cancel();
  bool cancelled() const;
  // False (and nothing kept) when already cancelled.
  bool SetCanceller(std::function<void()> cancel);
  void ClearCanceller();
  // Makes the signal usable again for a new start.
  void Reset();

 private:
  mutable WBASELIB::WPlainLock lock_;
  bool cancelled_ GUARDED_BY(lock_) = false;
  std::function<void()> cancel_ GUARDED_BY(lock_);
};

}  // namespace vncview
