#include "app/ui/controls/zv_menu_controller.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/ui/controls/flipped_frame.h"
#include "app/ui/controls/hex_color.h"
#include "app/ui/controls/menu_layout.h"

namespace zvcontrols {

ZVMenuCell::ZVMenuCell(const QString& title, const QImage& normal_image, const QImage& hot_image)
    : title_(title), normal_image_(normal_image), hot_image_(hot_image) {}

void ZVMenuCell::cellWithTarget(QObject* target, std::function<void()> action) {
  target_ = target;
  has_target_ = target != nullptr;
  action_ = std::move(action);
}

void ZVMenuCell::Perform() const {
  if (!action_) return;
  if (has_target_ && !target_) return;  // the receiver has gone
  action_();
}

// The menu's window: draws the rounded white face, the rows and the
// dividers itself at their exact (half-point) positions, and maps mouse and
// keys to rows.
class MenuWindow : public QWidget {
 public:
  MenuWindow(ZVMenuController* menu, QWidget* owner)
      : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), menu_(menu) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QFont font("Arial");
    font.setPixelSize(14);
    setFont(font);
  }

  // Top of the row area in the window (Qt coordinates).
  static double RowAreaTop() { return MenuLayout::kMargin; }

  int RowAtPoint(QPointF p) const {
    if (!menu_) return -1;
    const int rows = menu_->shown_rows_;
    const double view_height = MenuLayout::MenuViewHeight(rows);
    // Back to the row area's bottom-left coordinates.
    const QPointF in_view(p.x(), view_height - (p.y() - RowAreaTop()));
    return MenuLayout::RowAt(in_view, rows);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!menu_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int rows = menu_->shown_rows_;
    const double window_height = MenuLayout::WindowHeight(rows);
    QPainterPath face;
    face.addRoundedRect(QRectF(0, 0, MenuLayout::kWidth, window_height), 3, 3);
    p.fillPath(face, Qt::white);
    p.setClipPath(face);
    const double view_height = MenuLayout::MenuViewHeight(rows);
    const QPointF view_origin(0, RowAreaTop());
    const QColor divider = HexColor("d2d5dc");
    for (int k = 0; k <= rows; ++k)
      p.fillRect(FlipFrame(MenuLayout::DividerFrame(k), view_height).translated(view_origin), divider);
    for (int i = 0; i < rows; ++i) {
      const ZVMenuCell& cell = menu_->row(i);
      const bool hot = menu_->hot_ == i;
      const QRectF row = FlipFrame(MenuLayout::RowFrame(i), view_height).translated(view_origin);
      p.fillRect(row, hot ? HexColor("2391e5") : QColor(Qt::white));
      const QImage& icon = hot && !cell.hotImage().isNull() ? cell.hotImage() : cell.normalImage();
      if (cell.hasIcon() && !icon.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(FlipFrame(MenuLayout::IconFrame(true), MenuLayout::kRowHeight).translated(row.topLeft()), icon);
      }
      p.setPen(hot ? QColor(Qt::white) : HexColor("3a4554"));
      const QRectF text =
          FlipFrame(MenuLayout::TextFrame(cell.hasIcon()), MenuLayout::kRowHeight).translated(row.topLeft());
      // The text box is 18 high; a 14-pixel font's descenders need a little
      // more, so the text is centred on it without clipping.
      p.drawText(text.adjusted(0, -4, 0, 4), Qt::AlignLeft | Qt::AlignVCenter,
                 p.fontMetrics().elidedText(cell.title(), Qt::ElideRight, static_cast<int>(text.width())));
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (menu_) menu_->SetHot(RowAtPoint(event->position()));
  }
  void leaveEvent(QEvent*) override {
    if (menu_) menu_->SetHot(-1);
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (!menu_ || event->button() != Qt::LeftButton) return;
    const int row = RowAtPoint(event->position());
    if (row >= 0) menu_->Activate(row);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!menu_) return;
    const int rows = menu_->shown_rows_;
    const int hot = menu_->hot_;
    switch (event->key()) {
      // Rows stack from the bottom up: the key that goes up goes to a later row.
      case Qt::Key_Up: menu_->SetHot(hot < 0 ? 0 : std::min(hot + 1, rows - 1)); break;
      case Qt::Key_Down: menu_->SetHot(hot < 0 ? rows - 1 : std::max(hot - 1, 0)); break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        if (hot >= 0) menu_->Activate(hot);
        break;
      case Qt::Key_Escape: menu_->close(); break;
      default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    if (menu_) menu_->StopWatching();
  }

 private:
  QPointer<ZVMenuController> menu_;
};

ZVMenuController::ZVMenuController(QWidget* owner_window) : window_(new MenuWindow(this, owner_window)) {}

ZVMenuController::~ZVMenuController() {
  StopWatching();
  // A row's action may destroy the menu while the window is inside its own
  // event handler; the window goes once that handler has returned.
  if (window_) {
    window_->hide();
    window_->deleteLater();
  }
}

QWidget* ZVMenuController::window() const { return window_; }

void ZVMenuController::addMenuItem(ZVMenuCell* cell) {
  if (cell) cells_.emplace_back(cell);
}

void ZVMenuController::showWindow() {
  if (!window_) return;
  shown_rows_ = rowCount();
  hot_ = -1;
  window_->resize(static_cast<int>(MenuLayout::kWidth),
                  static_cast<int>(std::ceil(MenuLayout::WindowHeight(shown_rows_))));
  window_->show();
  window_->raise();
  window_->activateWindow();
  window_->setFocus(Qt::PopupFocusReason);
  window_->update();
  if (!watching_) {
    qApp->installEventFilter(this);
    watching_ = true;
  }
}

void ZVMenuController::close() {
  if (window_) window_->hide();
  StopWatching();
}

void ZVMenuController::StopWatching() {
  if (!watching_) return;
  qApp->removeEventFilter(this);
  watching_ = false;
}

void ZVMenuController::languageChanged(const QStringList& texts) {
  if (texts.size() < rowCount()) return;
  for (int i = 0; i < rowCount(); ++i) cells_[static_cast<size_t>(i)]->setCellTitle(texts[i]);
  if (window_) window_->update();
}

QRectF ZVMenuController::rowRectInWindow(int i) const {
  return FlipFrame(MenuLayout::RowFrame(i), MenuLayout::MenuViewHeight(shown_rows_))
      .translated(0, MenuWindow::RowAreaTop());
}

void ZVMenuController::SetHot(int row) {
  if (row >= shown_rows_) row = -1;
  if (row == hot_) return;
  hot_ = row;
  if (window_) window_->update();
}

void ZVMenuController::Activate(int row) {
  if (row < 0 || row >= shown_rows_) return;
  SetHot(row);
  // The action may close or destroy the menu; nothing of it is touched after.
  cells_[static_cast<size_t>(row)]->Perform();
}

bool ZVMenuController::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* widget = qobject_cast<QWidget*>(watched);
      // Presses reach the filter once for the window and once per widget
      // they travel through; the menu's own window counts as inside.
      if (widget && window_ && window_->isVisible() && widget->window() != window_.data()) close();
      break;
    }
    default: break;
  }
  return false;  // the press always goes on to its target
}

}  // namespace zvcontrols
