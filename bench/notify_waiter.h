// A notify for the loopback benchmarks: the session layer announces ids
// through it, and one thread waits on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "baselib/wbase_notify.h"

namespace benchsupport {

// Collects the ids announced through notify() (any thread, from the session
// layer's callback) for one waiting thread's Take(). Wake() (any thread)
// ends a Take early with whatever is collected. The waiter must outlive the
// registration of its notify.
class NotifyWaiter {
 public:
  // longest_wait: how long one Take waits for an announcement at the most.
  // A long wait spares the measured threads' processors on a shared
  // machine; a short one suits callers whose loops poll their own deadlines.
  explicit NotifyWaiter(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait) {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &NotifyWaiter::Callback;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  NotifyWaiter(const NotifyWaiter&) = delete;
  NotifyWaiter& operator=(const NotifyWaiter&) = delete;

  WBASE_NOTIFY* notify() { return &notify_; }

  // Waits for an announcement or a Wake, at most longest_wait; the ids
  // announced since the last call (empty when the wait ran out).
  std::set<uint16_t> Take() {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait_for(hold, longest_wait_, [this] { return poked_ || !ready_.empty(); });
    poked_ = false;
    std::set<uint16_t> out;
    out.swap(ready_);
    return out;
  }

  void Wake() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      poked_ = true;
    }
    cv_.notify_all();
  }

 private:
  static int Callback(uint32_t, uint64_t, int64_t id, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<NotifyWaiter*>(user);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->ready_.insert(static_cast<uint16_t>(id));
    }
    self->cv_.notify_all();
    return 1;
  }

  const std::chrono::milliseconds longest_wait_;
  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<uint16_t> ready_;
  bool poked_ = false;
};

}  // namespace benchsupport
