// Hands the screen from one window to the next without a moment of no
// window at all: the leaving window stays until another window of the
// program is on the screen (shown and exposed, which under a window
// manager comes some time after show()), then `leave` runs. A next window
// that never shows does not keep the old one: `leave` runs after
// `limit_ms` all the same.
//
//   next->show();
//   zvcontrols::LeaveOnceAnotherWindowShows(old, [old] { old->hide(); });
//
// Main thread only. `leave` is not run when `leaving` is deleted first.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <utility>

namespace zvcontrols {

// Whether a shown window is on the screen. Qt's own idea (exposed) is not
// enough under X: a window shown again keeps the exposure of its last
// showing until the window manager has mapped it anew. The program sets a
// probe that asks the display; without one, Qt's idea is taken.
inline std::function<bool(QWidget*)>& WindowOnScreenProbe() {
  static std::function<bool(QWidget*)> probe;
  return probe;
}

// Whether a top-level window other than `leaving` (and the windows that
// belong to it) is on the screen.
inline bool AnotherWindowShows(const QWidget* leaving) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == leaving || !w->isWindow() || !w->isVisible()) continue;
    if (leaving != nullptr && leaving->isAncestorOf(w)) continue;
    // A window a person is handed to says what it is; a widget that shows
    // itself for a moment on its way into a window has no title.
    if (w->windowTitle().isEmpty()) continue;
    if (const auto& probe = WindowOnScreenProbe()) {
      if (probe(w)) return true;
      continue;
    }
    const QWindow* handle = w->windowHandle();
    if (handle != nullptr && handle->isExposed()) return true;
  }
  return false;
}

inline void LeaveOnceAnotherWindowShows(QWidget* leaving, std::function<void()> leave, int limit_ms = 5000) {
  constexpr int kPollMs = 20;
  struct Wait {
    QPointer<QWidget> leaving;
    std::function<void()> leave;
    QElapsedTimer clock;
    int limit_ms;
  };
  auto wait = std::make_shared<Wait>(Wait{leaving, std::move(leave), {}, limit_ms});
  wait->clock.start();
  auto check = std::make_shared<std::function<void()>>();
  *check = [wait, weak = std::weak_ptr<std::function<void()>>(check)] {
    if (!wait->leaving) return;
    if (!AnotherWindowShows(wait->leaving) && wait->clock.elapsed() < wait->limit_ms) {
      if (auto again = weak.lock()) QTimer::singleShot(kPollMs, wait->leaving, [again] { (*again)(); });
      return;
    }
    wait->leave();
  };
  // The pending check holds the only reference to itself.
  QTimer::singleShot(0, leaving, [check] { (*check)(); });
}

}  // namespace zvcontrols
