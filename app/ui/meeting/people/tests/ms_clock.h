// A clock the test moves by whole milliseconds, standing in for the main
// loop's timers: due timers fire in due order (ties in start order) before
// whatever the test does at that instant. Whole milliseconds keep "100 ms
// apart" exact, so which of a timer and an event at the same instant comes
// first never depends on rounding.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/one_shot_timers.h"

namespace people_test {

class MsClock : public platform::OneShotTimers {
 public:
  double Now() override { return static_cast<double>(now_ms_) / 1000.0; }
  TimerId StartTimer(double seconds, std::function<void()> fire) override {
    const TimerId id = ++next_;
    const int64_t delay = seconds > 0 ? std::llround(seconds * 1000.0) : 0;
    timers_[id] = Pending{now_ms_ + delay, std::move(fire)};
    ++started_;
    return id;
  }
  void CancelTimer(TimerId id) override { timers_.erase(id); }

  // Moves to `ms` after the start, firing what falls due on the way.
  void AdvanceTo(int64_t ms) {
    const int64_t end = kStartMs + ms;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due <= end && (due == timers_.end() || it->second.due < due->second.due)) due = it;
      }
      if (due == timers_.end()) break;
      now_ms_ = due->second.due;
      std::function<void()> fire = std::move(due->second.fire);
      timers_.erase(due);
      fire();
    }
    now_ms_ = end;
  }
  void Advance(int64_t ms) { AdvanceTo(now_ms_ - kStartMs + ms); }
  int64_t ElapsedMs() const { return now_ms_ - kStartMs; }
  size_t PendingCount() const { return timers_.size(); }
  uint64_t StartedCount() const { return started_; }

 private:
  static constexpr int64_t kStartMs = 1'700'000'000'000;
  struct Pending {
    int64_t due;
    std::function<void()> fire;
  };
  int64_t now_ms_ = kStartMs;
  TimerId next_ = 0;
  uint64_t started_ = 0;
  std::map<TimerId, Pending> timers_;
};

}  // namespace people_test
