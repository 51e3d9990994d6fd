// A clock the test advances and a view that logs the input callbacks, for
// driving the input classes as tables of events.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/input_event.h"

namespace vncinput {

class ManualClock : public InputClock {
 public:
  double Now() override { return now_; }
  TimerId StartTimer(double seconds, std::function<void()> fire) override {
    TimerId id = ++next_;
    timers_[id] = {now_ + seconds, std::move(fire)};
    return id;
  }
  void CancelTimer(TimerId id) override { timers_.erase(id); }
  // Moves time on, firing every timer that falls due, earliest first.
  void Advance(double seconds) {
    double end = now_ + seconds;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first <= end && (due == timers_.end() || it->second.first < due->second.first)) due = it;
      }
      if (due == timers_.end()) break;
      now_ = due->second.first;
      auto fire = std::move(due->second.second);
      timers_.erase(due);
      fire();
    }
    now_ = end;
  }
  size_t pending() const { return timers_.size(); }

 private:
  double now_ = 1.7e9;
  TimerId next_ = 0;
  std::map<TimerId, std::pair<double, std::function<void()>>> timers_;
};

// Callbacks that write "K ff09 d" for keys and "P x,y m" for pointer events
// into a log.
inline KeyEventCallback LogKeys(std::vector<std::string>* log) {
  return [log](uint32_t key, bool down) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "K %x %s", key, down ? "d" : "u");
    log->emplace_back(buf);
  };
}
inline PointerEventCallback LogPointers(std::vector<std::string>* log) {
  return [log](int x, int y, int mask) {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "P %d,%d %d", x, y, mask);
    log->emplace_back(buf);
  };
}

// A 100 x 100 view showing a 100 x 100 desktop: view (x, y) is desktop
// (x, 100 - y). The log holds "K ff09 d" for keys and "P x,y m" for pointer
// events.
class LoggingView : public InputView {
 public:
  NSPoint currentMouseLocation() override { return mouse; }
  uint32_t currentModifierFlags() override { return flags; }
  void setCursorTo(const std::string& name) override { cursors.push_back(name); }
  ViewGeometry geometry() override { return geometry_; }
  KeyEventCallback getKeyEventCB() override { return LogKeys(&log); }
  PointerEventCallback getPointerEventCB() override { return LogPointers(&log); }
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

  NSPoint mouse{50, 50};
  uint32_t flags = 0;
  ViewGeometry geometry_{{0, 0}, 100, 100, 100, 100};
  std::vector<std::string> cursors;
  std::vector<std::string> log;
};

}  // namespace vncinput
