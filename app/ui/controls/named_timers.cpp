#include "app/ui/controls/named_timers.h"

#include <cassert>
#include <utility>

namespace zvcontrols {

NamedTimers::NamedTimers(platform::OneShotTimers& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

NamedTimers::~NamedTimers() {
  AssertOwner();
  *alive_ = false;
  CancelAll();
}

void NamedTimers::AssertOwner() const {
  assert(std::this_thread::get_id() == owner_ && "named timers belong to the thread that made them");
}

bool NamedTimers::Start(std::string name, double seconds, Repeat repeat, std::function<void()> fire) {
  AssertOwner();
  if (name.empty() || !fire) return false;
  if (!(seconds > 0)) {  // also NaN
    if (repeat == kRepeating) return false;
    seconds = 0;
  }
  Cancel(name);
  Timer timer;
  timer.generation = ++next_generation_;
  timer.seconds = seconds;
  timer.repeat = repeat;
  timer.fire = std::make_shared<std::function<void()>>(std::move(fire));
  auto [it, inserted] = timers_.emplace(std::move(name), std::move(timer));
  Arm(it->first, it->second);
  return true;
}

void NamedTimers::Arm(const std::string& name, Timer& timer) {
  // The clock's callback names the timer by name and generation, never by
  // address: a replaced or cancelled timer's late callback finds nothing.
  timer.id = clock_.StartTimer(timer.seconds, [this, alive = std::weak_ptr<bool>(alive_), name,
                                               generation = timer.generation] {
    std::shared_ptr<bool> live = alive.lock();
    if (live && *live) Fired(name, generation);
  });
}

void NamedTimers::Fired(const std::string& name, uint64_t generation) {
  AssertOwner();
  auto it = timers_.find(name);
  if (it == timers_.end() || it->second.generation != generation) return;
  std::shared_ptr<std::function<void()>> fire = it->second.fire;
  if (it->second.repeat == kRepeating) {
    Arm(it->first, it->second);
  } else {
    timers_.erase(it);
  }
  (*fire)();  // may touch the timers, or destroy this object
}

bool NamedTimers::Cancel(std::string_view name) {
  AssertOwner();
  auto it = timers_.find(name);
  if (it == timers_.end()) return false;
  const platform::OneShotTimers::TimerId id = it->second.id;
  // Off the map first: cancelling destroys the clock's callback, and the
  // function may be one whose destruction reaches back into this object.
  Timer gone = std::move(it->second);
  timers_.erase(it);
  clock_.CancelTimer(id);
  return true;
}

void NamedTimers::CancelAll() {
  AssertOwner();
  std::map<std::string, Timer, std::less<>> all;
  all.swap(timers_);
  for (auto& [name, timer] : all) clock_.CancelTimer(timer.id);
}

bool NamedTimers::IsRunning(std::string_view name) const { return timers_.find(name) != timers_.end(); }

}  // namespace zvcontrols
