// Park(): keeps an object alive until the process ends.
//
// Components keep raw pointers to the sinks and notification targets they
// were given and may call them after the adaptor that made them is gone.
// Such an object is detached by its adaptor (it then drops what it gets)
// and parked here instead of being freed, so a late call never reaches
// freed memory. Parked objects stay reachable, so leak checkers stay quiet.
//
// Threads: any.
#pragma once

#include <memory>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace zvadaptors {

namespace internal {
struct ParkingLot {
  WBASELIB::WPlainLock lock;
  std::vector<std::shared_ptr<void>> kept GUARDED_BY(lock);
};
ParkingLot& Lot();
}  // namespace internal

template <class T>
T* Park(std::unique_ptr<T> object) {
  T* raw = object.get();
  internal::ParkingLot& lot = internal::Lot();
  WBASELIB::WAutoLock hold(&lot.lock);
  lot.kept.emplace_back(std::shared_ptr<T>(std::move(object)));
  return raw;
}

}  // namespace zvadaptors
