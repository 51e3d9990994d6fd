#include "app/ui/controls/focus_frame_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

#include "app/ui/controls/focus_ring.h"

namespace zvcontrols {

FocusFrameStyle::FocusFrameStyle() : QProxyStyle() {}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element != CE_PushButton || option == nullptr || painter == nullptr) return;
  const QStyle::State focused = State_HasFocus | State_KeyboardFocusChange;
  if ((option->state & focused) != focused) return;
  DrawFocusRing(*painter, QRectF(option->rect));
}

void InstallFocusFrameStyle() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  if (dynamic_cast<FocusFrameStyle*>(QApplication::style()) != nullptr) return;
  QApplication::setStyle(new FocusFrameStyle());
}

}  // namespace zvcontrols
