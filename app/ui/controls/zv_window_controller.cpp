#include "app/ui/controls/zv_window_controller.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QLayout>
#include <QRegion>
#include <QScreen>

#include "app/ui/controls/window_placement.h"

namespace zvcontrols {

ZVWindowController::ZVWindowController(QWidget* window) : window_(window) {}

ZVWindowController::~ZVWindowController() { delete window_.data(); }

void ZVWindowController::setWindow(QWidget* window) {
  if (window_ == window) return;
  delete window_.data();
  window_ = window;
}

void ZVWindowController::showZVWindow() {
  if (!window_) return;
  if (window_->isVisible()) {
    window_->raise();
    window_->activateWindow();
    return;
  }
  onBeforShowWindow();
  languageChanged();
  if (!window_) return;  // a hook may have closed the window for good
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (screen) window_->move(PlacedTopLeft(screen->availableGeometry(), window_->frameGeometry().size()));
  window_->show();
  window_->raise();
  window_->activateWindow();
  onAfterShowWindow();
}

namespace {
// The layouts of `widget` and of all its parts that are not windows,
// innermost first: a part's layout done asks its parent's to be done again.
void ActivateLayouts(QWidget* widget) {
  for (QObject* child : widget->children()) {
    auto* part = qobject_cast<QWidget*>(child);
    if (part && !part->isWindow()) ActivateLayouts(part);
  }
  if (QLayout* layout = widget->layout()) layout->activate();
}
}  // namespace

void ZVWindowController::prepareWindow() {
  if (!window_ || window_->isVisible()) return;
  languageChanged();
  if (!window_) return;  // a hook may have closed the window for good
  window_->ensurePolished();
  if (QLayout* layout = window_->layout()) layout->activate();
  window_->winId();  // the native window, and with it the backing store
  QBackingStore* store = window_->backingStore();
  if (store == nullptr || window_->size().isEmpty()) return;
  if (store->size() == window_->size()) return;  // drawn before at this size
  const QRegion whole(QRect(QPoint(0, 0), window_->size()));
  store->resize(window_->size());
  store->beginPaint(whole);
  window_->render(store->paintDevice(), QPoint(), whole);
  store->endPaint();
  // Drawing a hidden window leaves its layout, and those of its parts, to
  // be done again: done here, or the show would lay the whole window out
  // once more.
  ActivateLayouts(window_);
}

QRectF ZVWindowController::window_willPositionSheet(const QRectF& proposed) const {
  const double content_height = window_ ? window_->height() : 0;
  return QRectF(proposed.x(), content_height, proposed.width(), proposed.height());
}

}  // namespace zvcontrols
