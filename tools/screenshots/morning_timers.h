// Clocks for pictures that must come out the same in every run.

// Qt's timers on a clock that reads half past nine this morning, local
// time: the chat's lines carry the same time in every picture and every
// run. Made with `hold_count_downs`, timers of a second or more never fire:
// a count-down (a poll's remaining time) stands at its first second
// instead of at however many seconds the picture took to settle.
#pragma once

#include <time.h>

#include <functional>
#include <utility>

#include "platform/one_shot_timers.h"
#include "platform/ui/qt_timers.h"

namespace screenshots {

class MorningTimers : public platform::OneShotTimers {
 public:
  explicit MorningTimers(bool hold_count_downs = false) : hold_count_downs_(hold_count_downs) {
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_sec = 0;
    morning_ = static_cast<double>(mktime(&local));
  }
  double Now() override { return morning_; }
  TimerId StartTimer(double seconds, std::function<void()> fire) override {
    // Held timers get ids far above the Qt timers' (which count up from
    // 1), so cancelling one never cancels a running timer.
    if (hold_count_downs_ && seconds >= 1.0) return kFirstHeld + held_++;
    return qt_.StartTimer(seconds, std::move(fire));
  }
  void CancelTimer(TimerId id) override {
    if (id < kFirstHeld) qt_.CancelTimer(id);
  }

 private:
  platform::ui::QtTimers qt_;
  double morning_ = 0;
  static constexpr TimerId kFirstHeld = TimerId{1} << 62;
  bool hold_count_downs_ = false;
  TimerId held_ = 0;
};

// A clock whose timers never fire, for windows pictured at one moment.
class StillClock : public platform::OneShotTimers {
 public:
  double Now() override { return 0; }
  TimerId StartTimer(double, std::function<void()>) override { return ++next_; }
  void CancelTimer(TimerId) override {}

 private:
  TimerId next_ = 0;
};

}  // namespace screenshots
