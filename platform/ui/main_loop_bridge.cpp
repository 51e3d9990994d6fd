#include "platform/ui/main_loop_bridge.h"

#include <QSocketNotifier>
#include <QTimer>

namespace platform::ui {

struct MainLoopBridge::Impl {
  MainRunLoop& loop;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> timer;
  explicit Impl(MainRunLoop& l) : loop(l) {}
};

MainLoopBridge::MainLoopBridge(MainRunLoop& loop) : impl_(std::make_unique<Impl>(loop)) {
  Impl* impl = impl_.get();
  // The descriptor stays readable while tasks wait, so a task that posts
  // again is picked up at the next turn of Qt's loop, not within this one.
  // Tasks may open nested Qt loops (dialogs): RunOnce is re-entrant, and the
  // notifier keeps firing inside them.
  if (const int fd = loop.fd(); fd >= 0) {
    impl->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [impl] { impl->loop.RunOnce(); });
  } else {
    impl->timer = std::make_unique<QTimer>();
    impl->timer->setInterval(5);
    QObject::connect(impl->timer.get(), &QTimer::timeout, [impl] { impl->loop.RunOnce(); });
    impl->timer->start();
  }
}

MainLoopBridge::~MainLoopBridge() = default;

bool MainLoopBridge::UsesDescriptor() const { return impl_->notifier != nullptr; }

}  // namespace platform::ui
