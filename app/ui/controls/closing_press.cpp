#include "app/ui/controls/closing_press.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace zvcontrols {
namespace {

bool Contains(const QWidget* widget, const QPoint& global) {
  return widget != nullptr && widget->isVisible() && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(global);
}

// A window the press may not reach: one that a modal dialog of another
// window blocks.
bool Blocked(const QWidget* target) {
  const QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return false;
  const QWidget* window = target->window();
  return window != modal && !modal->isAncestorOf(window);
}

}  // namespace

ClosingPress::ClosingPress(QWidget* popup) : QObject(popup), popup_(popup) { popup->installEventFilter(this); }

ClosingPress::~ClosingPress() { stopFollowing(); }

void ClosingPress::stopFollowing() {
  if (!following_) return;
  following_ = false;
  target_ = nullptr;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool ClosingPress::followGesture(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (!watched->isWindowType()) return false;
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    stopFollowing();  // a new gesture: whatever became of the last one
    return false;
  }
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseMove && !(mouse->buttons() & button_)) {
    stopFollowing();  // its release went by unseen
    return false;
  }
  const bool ends = type == QEvent::MouseButtonRelease && mouse->button() == button_;
  QWindow* target = target_.data();
  if (target == nullptr) {
    stopFollowing();
    return false;
  }
  bool taken = false;
  if (watched != target) {
    // The pop-up's pointer grab sent it to the pop-up's window (events the
    // system queued before the pop-up closed), or the pointer is over
    // another window: the gesture belongs to the window it began in, as
    // any press's does.
    const QPointF local = target->mapFromGlobal(mouse->globalPosition());
    QMouseEvent moved(type, local, local, mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                      mouse->pointingDevice());
    moved.setTimestamp(mouse->timestamp());
    QCoreApplication::sendEvent(target, &moved);
    taken = true;
  }
  if (ends) stopFollowing();
  return taken;
}

bool ClosingPress::eventFilter(QObject* watched, QEvent* event) {
  if (following_ && watched != popup_.data() && followGesture(watched, event)) return true;
  const QEvent::Type type = event->type();
  if (watched != popup_.data() || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick))
    return QObject::eventFilter(watched, event);
  auto* press = static_cast<QMouseEvent*>(event);
  const QPoint global = press->globalPosition().toPoint();
  if (Contains(popup_, global)) return false;  // the pop-up's own
  // Qt's own hand-over (where the platform has one) stays out: this one
  // takes its place, so the press is never given twice.
  popup_->setAttribute(Qt::WA_NoMouseReplay);
  popup_->close();
  if (Contains(except_, global)) return true;
  QWidget* target = QApplication::widgetAt(global);
  if (target == nullptr || Blocked(target)) return true;
  QWidget* window = target->window();
  QWindow* handle = window->windowHandle();
  if (handle == nullptr) return true;
  // A press in another window makes it the active one, as the window
  // manager would; a window that never takes the focus (a tool palette)
  // is left as it is.
  if (!window->isActiveWindow() && !window->testAttribute(Qt::WA_ShowWithoutActivating) &&
      !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus)) {
    window->activateWindow();
    window->raise();
  }
  // Given to the window now, before the moves and the release behind it
  // (the window picks the widget under the point and makes it the
  // receiver of the rest of the gesture); those the pop-up's grab still
  // sends to the pop-up's window are passed on to that window too.
  stopFollowing();
  target_ = handle;
  button_ = press->button();
  following_ = true;
  QCoreApplication::instance()->installEventFilter(this);
  const QPointF local = handle->mapFromGlobal(press->globalPosition());
  QMouseEvent again(QEvent::MouseButtonPress, local, local, press->globalPosition(), press->button(), press->buttons(),
                    press->modifiers(), press->pointingDevice());
  again.setTimestamp(press->timestamp());
  ++handedOn_;
  QCoreApplication::sendEvent(handle, &again);
  return true;
}

ClosingPress* PassOnClosingPress(QWidget* popup) {
  if (popup == nullptr) return nullptr;
  if (auto* installed = popup->findChild<ClosingPress*>(QString(), Qt::FindDirectChildrenOnly)) return installed;
  return new ClosingPress(popup);
}

}  // namespace zvcontrols
