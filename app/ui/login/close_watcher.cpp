/*
 * Filters its parent window's events and calls the stored function on a close.
 */
#include "app/ui/login/close_watcher.h"

#include <QEvent>
#include <QWidget>

namespace zvlogin {

CloseWatcher::CloseWatcher(QWidget* window, std::function<void()> closing)
    : QObject(window), closing_(std::move(closing)) {
  window->installEventFilter(this);
}

bool CloseWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched == parent() && closing_) closing_();
  // False lets the window handle the close itself afterwards.
  return false;
}

}  // namespace zvlogin
