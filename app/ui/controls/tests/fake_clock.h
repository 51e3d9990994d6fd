// A clock the test advances by hand, standing in for Qt's timers: timers
// fire in order of their due time (ties in start order), each with the
// clock set to its due time, and are dropped before they run, as Qt's are.
// The wall clock can be set apart from the steady one, as the system's
// clock is set (timers, like Qt's, go by the steady clock).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "platform/one_shot_timers.h"

namespace controls_test {

class FakeClock : public platform::OneShotTimers {
 public:
  double Now() override { return now_ + wallStep_; }
  double SteadyNow() override { return now_; }
  TimerId StartTimer(double seconds, std::function<void()> fire) override {
    const TimerId id = ++next_;
    timers_[id] = Pending{now_ + std::max(0.0, seconds), std::move(fire)};
    return id;
  }
  void CancelTimer(TimerId id) override { timers_.erase(id); }

  // Moves the clock `seconds` on, firing what falls due on the way (also
  // timers started by those that fire).
  void Advance(double seconds) {
    const double end = now_ + seconds;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due <= end && (due == timers_.end() || it->second.due < due->second.due)) due = it;
      }
      if (due == timers_.end()) break;
      now_ = due->second.due;
      std::function<void()> fire = std::move(due->second.fire);
      timers_.erase(due);
      fire();
    }
    now_ = end;
  }

  // The system's clock set `seconds` on (back, when negative): only the
  // wall clock moves.
  void StepWallClock(double seconds) { wallStep_ += seconds; }

  size_t PendingCount() const { return timers_.size(); }

 private:
  struct Pending {
    double due;
    std::function<void()> fire;
  };
  double now_ = 1000.0;
  double wallStep_ = 0;
  TimerId next_ = 0;
  std::map<TimerId, Pending> timers_;
};

}  // namespace controls_test
