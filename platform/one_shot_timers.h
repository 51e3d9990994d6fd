// Wall-clock time, a steady clock and one-shot timers of one thread's event
// loop, as a seam: the UI layer implements it on Qt's loop, tests with a
// clock they advance. A timer fires at most once, on the loop's thread, and
// never after CancelTimer(); its delay runs on the steady clock.
//
// Now() is for dates a person reads or a file keeps; it moves when the
// system's clock is set (by hand, or NTP as the network comes back).
// Durations (how long since, whether a pause is over) take SteadyNow(),
// which only ever moves forward at the pace of real time.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class OneShotTimers {
 public:
  using TimerId = uint64_t;  // 0 is never a timer
  virtual ~OneShotTimers() = default;
  virtual double Now() = 0;  // seconds since 1970
  // Seconds since an arbitrary start, never set back or forward. A clock
  // nobody sets (a test's, advanced by hand) may keep the default.
  virtual double SteadyNow() { return Now(); }
  virtual TimerId StartTimer(double seconds, std::function<void()> fire) = 0;
  virtual void CancelTimer(TimerId id) = 0;
};

}  // namespace platform
