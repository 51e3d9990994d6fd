// Runs a function when the person closes a window (its close button, or
// the window manager's close), the place where a window decides what
// closing means. Hiding the window from code does not count.
//
// Owned by the watched window (a child QObject). Main thread only.
#pragma once

#include <QObject>

#include <functional>

namespace zvlogin {

class CloseWatcher : public QObject {
 public:
  CloseWatcher(QWidget* window, std::function<void()> closing);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> closing_;
};

}  // namespace zvlogin
