// Timers a window names by string ("refreshVolume", "hideToolBar", ...), on
// the main thread, over a platform::OneShotTimers (Qt's timers in the
// program, a clock the test advances in tests).
//
//   zvcontrols::NamedTimers timers(qt_timers);
//   timers.Start("hideToolBar", 5.0, NamedTimers::kOnce, [this] { HideToolBar(); });
//   timers.Start("hideToolBar", 5.0, ...);   // restarts: the first never fires
//   timers.Cancel("hideToolBar");
//
// Starting a name that is already running replaces that timer: the old one is
// cancelled and never fires. A repeating timer fires every `seconds` until
// cancelled or replaced; its next firing is armed before its function runs,
// `seconds` after this firing. A function may start, cancel or replace any
// timer, its own included, and may destroy the NamedTimers; destroying it
// cancels every timer. Functions are destroyed on the owning thread.
//
// Threads: the thread of the OneShotTimers (the main thread), which is the
// thread that creates the object (asserted in debug builds). The
// OneShotTimers must outlive this object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/one_shot_timers.h"

namespace zvcontrols {

class NamedTimers {
 public:
  enum Repeat { kOnce, kRepeating };

  explicit NamedTimers(platform::OneShotTimers& clock);
  ~NamedTimers();
  NamedTimers(const NamedTimers&) = delete;
  NamedTimers& operator=(const NamedTimers&) = delete;

  // Runs `fire` after `seconds` (negative counts as 0), once or every
  // `seconds`, under `name`, replacing a timer of that name. A repeating
  // timer needs a positive interval: with 0 it would fire on every pass of
  // the loop, so it is refused (false), as are an empty name or function.
  bool Start(std::string name, double seconds, Repeat repeat, std::function<void()> fire);
  // Cancels the timer of `name`; false when none runs.
  bool Cancel(std::string_view name);
  void CancelAll();
  bool IsRunning(std::string_view name) const;
  size_t Count() const { return timers_.size(); }

 private:
  struct Timer {
    platform::OneShotTimers::TimerId id = 0;
    uint64_t generation = 0;
    double seconds = 0;
    Repeat repeat = kOnce;
    // Shared with a firing under way, so a function that replaces or
    // cancels its own timer is not destroyed while it runs.
    std::shared_ptr<std::function<void()>> fire;
  };

  void Arm(const std::string& name, Timer& timer);
  void Fired(const std::string& name, uint64_t generation);
  void AssertOwner() const;

  platform::OneShotTimers& clock_;
  const std::thread::id owner_;
  uint64_t next_generation_ = 0;
  std::map<std::string, Timer, std::less<>> timers_;
  // Cleared by the destructor, so a firing that destroyed this object sees
  // it and touches nothing more.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvcontrols
