#include "app/ui/controls/zv_table_view.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/controls/hex_color.h"

namespace zvcontrols {

ZVTableView::ZVTableView(QWidget* parent) : QTableView(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Rows are chosen with the arrows; Tab goes on to the next control (a
  // table's own Tab walked its cells and never left it).
  setTabKeyNavigation(false);
  // A row is one line: a name too long for its column ends in "…", as it
  // does in the outline, instead of wrapping into lines the row cuts off.
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

void ZVTableView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool control_click = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
  QTableView::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  if (!control_click) return;
  const QModelIndex index = indexAt(at);
  if (index.isValid() && delegate_) delegate_->menuWhenRClickedInRow(this, index.row());
}

void ZVTableView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();  // no menu of the view's own
  // A mouse's menu request reaches the view through its viewport, in the
  // viewport's coordinates; the keyboard's goes to the view itself.
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
  if (!index.isValid() || !delegate_) return;
  menu_place_ = event->globalPos();
  if (keyboard) {
    // The row the menu acts on shows as chosen, and the menu opens under
    // its start, where the person looks.
    selectRow(index.row());
    scrollTo(index);
    const QRect row = visualRect(index);
    menu_place_ = viewport()->mapToGlobal(QPoint(row.left() + 8, row.bottom() + 1));
  }
  menu_place_set_ = true;
  delegate_->menuWhenRClickedInRow(this, index.row());
  menu_place_set_ = false;
}

QPoint ZVTableView::menuPlace() const { return menu_place_set_ ? menu_place_ : QCursor::pos(); }

ZVOutlineView::ZVOutlineView(QWidget* parent) : QTreeView(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // The branch column left of a selected row is drawn by the view, not the
  // row delegate: give it the same flat colour.
  QPalette flat = palette();
  flat.setColor(QPalette::Highlight, HexColor("f3f6fb"));
  flat.setColor(QPalette::HighlightedText, flat.color(QPalette::Text));
  setPalette(flat);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

int64_t ZVOutlineView::rowOf(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  int64_t row = 0;
  for (QModelIndex above = indexAbove(index); above.isValid(); above = indexAbove(above)) ++row;
  return row;
}

void ZVOutlineView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const Qt::MouseButton button = event->button();
  const bool control = event->modifiers() & Qt::ControlModifier;
  QTreeView::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const int64_t row = rowOf(indexAt(at));
  if (row < 0 || !delegate_ || button != Qt::LeftButton) return;
  if (control)
    delegate_->menuWhenRClickedInRow(this, row, QPointF(at));
  else
    delegate_->outlineViewLeftClick(this, row);
}

void ZVOutlineView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  QPoint at = event->pos();  // the viewport's coordinates, as for the table
  QModelIndex index = indexAt(at);
  if (event->reason() == QContextMenuEvent::Keyboard) {
    index = currentIndex();
    at = visualRect(index).center();
  }
  const int64_t row = rowOf(index);
  if (row >= 0 && delegate_) delegate_->menuWhenRClickedInRow(this, row, QPointF(at));
}

void ZVTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem flat = option;
  if ((option.state & QStyle::State_Selected) && highlight_style_ != kHighlightNone)
    painter->fillRect(option.rect, HexColor("f3f6fb"));
  // The style's own highlight is never drawn; the text keeps its colour.
  flat.state &= ~QStyle::State_Selected;
  QStyledItemDelegate::paint(painter, flat, index);
}

}  // namespace zvcontrols
