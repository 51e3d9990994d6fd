/*
 * Keeps a cancel flag and an optional run-loop handle behind one lock, so any thread may set or
 * read either.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/stop_signal.h"

namespace vncview {

void ViewerStopSignal::Cancel() {
  WBASELIB::WAutoLock lock(&lock_);
  cancelled_ = true;
}

bool ViewerStopSignal::cancelled() const {
  WBASELIB::WAutoLock lock(&lock_);
  return cancelled_;
}

void ViewerStopSignal::Reset() {
  WBASELIB::WAutoLock lock(&lock_);
  cancelled_ = false;
}

void ViewerStopSignal::SetLoop(platform::MainRunLoop::Handle loop) {
  WBASELIB::WAutoLock lock(&lock_);
  loop_ = std::move(loop);
  has_loop_ = true;
}

platform::MainRunLoop::Handle ViewerStopSignal::Loop() const {
  WBASELIB::WAutoLock lock(&lock_);
  // Before the first SetLoop, loop_ holds only a default handle, so the main loop stands in.
  return has_loop_ ? loop_ : platform::MainRunLoop::Main();
}

}  // namespace vncview
