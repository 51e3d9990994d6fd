// Wall-clock time and one-shot timers of one thread's event loop, as a seam:
// the UI layer implements it on Qt's loop, tests with a clock they advance.
// A timer fires at most once, on the loop's thread, and never after
// CancelTimer().
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class OneShotTimers {
 public:
  using TimerId = uint64_t;  // 0 is never a timer
  virtual ~OneShotTimers() = default;
  virtual double Now() = 0;  // seconds since 1970
  virtual TimerId StartTimer(double seconds, std::function<void()> fire) = 0;
  virtual void CancelTimer(TimerId id) = 0;
};

}  // namespace platform
