/*
 * Turns editing key presses into calls of methods found by name. The event filter takes presses on
 * the focus widget, ActionFor maps the keys to a name, and SendAction calls that method on the
 * widget or its nearest ancestor that has it. Returning true ends the press there; false lets it
 * travel on.
 */
#include "app/shell/edit_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

#include <cstring>

namespace zvshell {

const char* EditKeyFilter::ActionFor(const QKeyEvent& event) {
  // Masking drops bits such as the keypad's, so the exact comparisons below see these four
  // modifiers alone.
  const Qt::KeyboardModifiers mods =
      event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  if (mods == Qt::ControlModifier) {
    switch (event.key()) {
      case Qt::Key_X:
        return "cut";
      case Qt::Key_C:
        return "copy";
      case Qt::Key_V:
        return "paste";
      case Qt::Key_Z:
        return "undo";
      case Qt::Key_A:
        return "selectAll";
      default:
        return nullptr;
    }
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event.key() == Qt::Key_Z) return "redo";
  return nullptr;
}

bool EditKeyFilter::SendAction(QWidget* target, const char* action) {
  // The walk stops after the window itself, so a press in a dialog does not act on the window that
  // owns the dialog.
  for (QWidget* w = target; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    const QByteArray signature = QByteArray(action) + "()";
    // The method must be known to the meta-object and take no arguments, as in "cut()".
    if (w->metaObject()->indexOfMethod(signature.constData()) >= 0) {
      return QMetaObject::invokeMethod(w, action, Qt::DirectConnection);
    }
  }
  return false;
}

bool EditKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  // The press reaches the focus widget and then its parents; act once, on
  // the focus widget itself.
  QWidget* focus = QApplication::focusWidget();
  if (watched != focus) return false;
  const char* action = ActionFor(*static_cast<QKeyEvent*>(event));
  if (action == nullptr) return false;
  const bool handled = SendAction(focus, action);
  const bool always = std::strcmp(action, "undo") == 0 || std::strcmp(action, "redo") == 0;
  // An unhandled cut, copy, paste or selectAll goes on as an ordinary key press.
  return handled || always;
}

}  // namespace zvshell
