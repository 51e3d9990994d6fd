// DataSinkList: one family of a device's data sinks, called without the
// list's lock held.
//
// A sink takes locks of its own when it is called (the media transport's
// QoS lock, a recorder's lock), and the owners of those locks add and
// remove sinks while they hold them: calling the sinks under the list's lock
// would join the two orders into a cycle. So a delivery copies the list
// under the list lock and calls the copy under a second lock, the delivery
// lock, which Remove takes once the sink is off the list: a sink removed is
// not called after Remove returns, while adding, removing and Empty never
// wait for a sink.
//
// Lock order: delivery lock, then whatever the sinks take; a caller of
// Remove (or WaitForDelivery) must hold no lock that a sink takes. The list
// lock is a leaf. The delivery lock is recursive so that a sink may remove
// itself, or another, from within its call (the round in progress still
// goes on with its copy).
//
// Threads: any.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace av_device {

template <typename Sink>
class DataSinkList {
 public:
  using Entry = std::pair<Sink*, uint64_t>;

  // False when the sink was listed already (its value is kept).
  bool Add(Sink* sink, uint64_t user_value) EXCLUDES(list_lock_) {
    WBASELIB::WAutoLock hold(&list_lock_);
    if (std::any_of(sinks_.begin(), sinks_.end(), [&](const Entry& e) { return e.first == sink; })) return false;
    sinks_.emplace_back(sink, user_value);
    return true;
  }

  // Takes the sink off and waits for a delivery in progress. False when it
  // was not listed (nothing is waited for then).
  bool Remove(Sink* sink) EXCLUDES(list_lock_) {
    if (!Erase(sink)) return false;
    WaitForDelivery();
    return true;
  }

  // Remove in two steps, for an owner that takes the sink off under a lock
  // of its own and waits after releasing it.
  bool Erase(Sink* sink) EXCLUDES(list_lock_) {
    WBASELIB::WAutoLock hold(&list_lock_);
    const auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Entry& e) { return e.first == sink; });
    if (it == sinks_.end()) return false;
    sinks_.erase(it);
    return true;
  }
  void WaitForDelivery() { WBASELIB::WAutoLock wait(&delivery_lock_); }

  bool Empty() EXCLUDES(list_lock_) {
    WBASELIB::WAutoLock hold(&list_lock_);
    return sinks_.empty();
  }

  void Clear() EXCLUDES(list_lock_) {
    {
      WBASELIB::WAutoLock hold(&list_lock_);
      sinks_.clear();
    }
    WaitForDelivery();
  }

  // Calls `call(sink, user_value)` for every sink listed when the round
  // starts.
  template <typename Call>
  void Deliver(Call&& call) EXCLUDES(list_lock_) {
    WBASELIB::WAutoLock round(&delivery_lock_);
    std::vector<Entry> copy;
    {
      WBASELIB::WAutoLock hold(&list_lock_);
      copy = sinks_;
    }
    for (const Entry& e : copy) call(e.first, e.second);
  }

 private:
  WBASELIB::WLock delivery_lock_;
  WBASELIB::WPlainLock list_lock_;
  std::vector<Entry> sinks_ GUARDED_BY(list_lock_);
};

}  // namespace av_device
