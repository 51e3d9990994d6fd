#include "app/ui/controls/focus_frame_style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include "app/ui/controls/focus_ring.h"

namespace zvcontrols {

FocusFrameStyle::FocusFrameStyle() : QProxyStyle() {}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  // The platform's style draws a bar's title as chosen only while its menu
  // is open; the title the keyboard is on (after Alt) is drawn the same.
  if (element == CE_MenuBarItem && option != nullptr && (option->state & State_Selected) &&
      !(option->state & State_Sunken)) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      QStyleOptionMenuItem chosen = *item;
      chosen.state |= State_Sunken;
      QProxyStyle::drawControl(element, &chosen, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element == CE_MenuBarItem && option != nullptr && painter != nullptr && widget != nullptr &&
      !(option->state & State_Sunken)) {
    // The platform's style draws the bar's bottom edge with its empty area,
    // and at twice the scale that line straddles the bar's last two rows,
    // which the titles' rectangles reach: the edge broke at every title's
    // end. The edge is drawn again across a title that is not open (an
    // open one has its own frame); the titles' text stays above it.
    const QRect bar = widget->rect();
    const QRect edge = option->rect.intersected(QRect(bar.left(), bar.bottom() - 1, bar.width(), 2));
    if (!edge.isEmpty()) {
      QStyleOption whole = *option;
      whole.rect = bar;
      whole.state &= ~(State_Selected | State_Sunken);
      painter->save();
      painter->setClipRect(edge, Qt::IntersectClip);
      QProxyStyle::drawControl(CE_MenuBarEmptyArea, &whole, painter, widget);
      painter->restore();
    }
    return;
  }
  if (element != CE_PushButton || option == nullptr || painter == nullptr) return;
  const QStyle::State focused = State_HasFocus | State_KeyboardFocusChange;
  if ((option->state & focused) != focused) return;
  DrawFocusRing(*painter, QRectF(option->rect));
}

namespace {

// The ring over a focused view: only the ring is painted, the view shows
// through, and the mouse reaches the view.
class FocusRingOverlay : public QWidget {
 public:
  explicit FocusRingOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zvFocusRingOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawFocusRing(painter, QRectF(rect()));
  }
};

// Moves the one overlay to whichever view has the focus, and follows its
// size. Parented to the application; the overlay is a child of the view it
// covers, so it goes with a view that is deleted.
class FocusRingFollower : public QObject {
 public:
  explicit FocusRingFollower(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && overlay_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      overlay_->setGeometry(target_->rect());
      overlay_->raise();
    }
    return false;
  }

 private:
  void Follow(QWidget* focused) {
    QWidget* target = FocusRingTarget(focused);
    if (target_ && target_ != target) target_->removeEventFilter(this);
    target_ = target;
    if (target == nullptr) {
      if (overlay_) overlay_->hide();
      return;
    }
    target->installEventFilter(this);
    if (!overlay_) overlay_ = new FocusRingOverlay(target);
    if (overlay_->parentWidget() != target) overlay_->setParent(target);
    overlay_->setGeometry(target->rect());
    overlay_->raise();
    overlay_->show();
    overlay_->update();
  }

  QPointer<QWidget> target_;
  QPointer<FocusRingOverlay> overlay_;
};

}  // namespace

QWidget* FocusRingTarget(QWidget* focused) {
  if (focused == nullptr) return nullptr;
  // A menu's or a list box's pop-up shows its own current entry.
  if (focused->window()->windowType() == Qt::Popup) return nullptr;
  if (focused->property("zvFocusRing").toBool()) return focused;
  if (qobject_cast<QAbstractScrollArea*>(focused) != nullptr) return focused;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(focused->parentWidget());
      area != nullptr && area->viewport() == focused) {
    return area;
  }
  return nullptr;
}

void InstallFocusFrameStyle() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  if (dynamic_cast<FocusFrameStyle*>(QApplication::style()) != nullptr) return;
  QApplication::setStyle(new FocusFrameStyle());
  new FocusRingFollower(qApp);
}

}  // namespace zvcontrols
