#include "Client/public_zodivi/ZODivi/WVncMP/vncview/stop_signal.h"

namespace vncview {

void ViewerStopSignal::Cancel() {
  WBASELIB::WAutoLock lock(&lock_);
  cancelled_ = true;
  if (cancel_) cancel_();
  cancel_ = nullptr;
}

bool ViewerStopSignal::cancelled() const {
  WBASELIB::WAutoLock lock(&lock_);
  return cancelled_;
}

bool ViewerStopSignal::SetCanceller(std::function<void()> cancel) {
  WBASELIB::WAutoLock lock(&lock_);
  if (cancelled_) return false;
  cancel_ = std::move(cancel);
  return true;
}

void ViewerStopSignal::ClearCanceller() {
  WBASELIB::WAutoLock lock(&lock_);
  cancel_ = nullptr;
}

void ViewerStopSignal::Reset() {
  WBASELIB::WAutoLock lock(&lock_);
  cancelled_ = false;
  cancel_ = nullptr;
}

}  // namespace vncview
