// Qt's timers on a clock that reads half past nine this morning, local
// time: the chat's lines carry the same time in every picture and every
// run.
#pragma once

#include <time.h>

#include <functional>
#include <utility>

#include "platform/one_shot_timers.h"
#include "platform/ui/qt_timers.h"

namespace screenshots {

class MorningTimers : public platform::OneShotTimers {
 public:
  MorningTimers() {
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
    return qt_.StartTimer(seconds, std::move(fire));
  }
  void CancelTimer(TimerId id) override { qt_.CancelTimer(id); }

 private:
  platform::ui::QtTimers qt_;
  double morning_ = 0;
};

}  // namespace screenshots
