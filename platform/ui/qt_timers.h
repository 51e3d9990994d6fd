// One-shot timers on Qt's event loop of the GUI thread, for input classes
// that take a platform::OneShotTimers. Timers still pending when this is
// destroyed never fire.
//
// Threads: the GUI thread only.
#pragma once

#include <map>
#include <memory>

#include "platform/one_shot_timers.h"

class QTimer;

namespace platform::ui {

class QtTimers : public OneShotTimers {
 public:
  QtTimers();
  ~QtTimers() override;
  double Now() override;
  double SteadyNow() override;
  TimerId StartTimer(double seconds, std::function<void()> fire) override;
  void CancelTimer(TimerId id) override;
  size_t PendingCount() const { return timers_.size(); }

 private:
  TimerId next_ = 0;
  std::map<TimerId, std::unique_ptr<QTimer>> timers_;
};

}  // namespace platform::ui
