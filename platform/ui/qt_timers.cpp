/*
 * Gives each callback its own single-shot QTimer, kept in a map under an increasing id until it
 * fires or is cancelled.
 */
#include "platform/ui/qt_timers.h"

#include <QTimer>
#include <chrono>
#include <cmath>

namespace platform::ui {

QtTimers::QtTimers() = default;
QtTimers::~QtTimers() = default;  // deleting a QTimer stops it

double QtTimers::Now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double QtTimers::SteadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

OneShotTimers::TimerId QtTimers::StartTimer(double seconds, std::function<void()> fire) {
  TimerId id = ++next_;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer.get(), &QTimer::timeout, [this, id, fire = std::move(fire)] {
    // Drop the timer after the callback: it may start or cancel others.
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Out of the map before fire runs, so a CancelTimer of this id from inside it finds nothing
    // and cannot delete the QTimer still emitting.
    std::unique_ptr<QTimer> self = std::move(it->second);
    timers_.erase(it);
    fire();
    self.release()->deleteLater();
  });
  // Rounds up so a timer is not set short: 0.0004 s becomes 1 ms. Negative delays become 0, and
  // the cap keeps the cast within int.
  double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
  timer->start(static_cast<int>(std::min(ms, 2.0e9)));
  timers_[id] = std::move(timer);
  return id;
}

void QtTimers::CancelTimer(TimerId id) { timers_.erase(id); }

}  // namespace platform::ui
