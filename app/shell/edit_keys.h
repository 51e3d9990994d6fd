// The standard editing keys for every window of the application, also
// where no menu offers them: Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+Z, Ctrl+A and
// Ctrl+Shift+Z are sent as cut, copy, paste, undo, select-all and redo to
// the focused widget. Undo and redo are always taken (a widget that cannot
// undo swallows them), so they never reach a window's own key handling;
// other combinations (Ctrl+Alt+C, ...) pass unchanged.
//
//   EditKeyFilter filter;
//   qApp->installEventFilter(&filter);
//
// Threads: main thread (Qt's GUI thread).
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace zvshell {

class EditKeyFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The slot a key press asks for ("cut", "copy", ..., "redo"), or null.
  static const char* ActionFor(const QKeyEvent& event);
  // Sends `action` to `target`; true when it took it.
  static bool SendAction(QWidget* target, const char* action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zvshell
