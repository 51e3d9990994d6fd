// List controls with the application's own right-click handling (and Tab
// that leaves them, the arrows choosing rows): the table
// and the outline take the keyboard focus on every click and report right
// clicks and Control-clicks on a row to their delegate, which shows its own
// context menu (the views show none). The outline also reports plain left
// clicks on rows. The context-menu key reports the current row, so the
// owner's menu is reachable from the keyboard too; the table then selects
// that row and menuPlace() is under it, not at the mouse pointer.
//
// ZVTableRowView draws a selected row flat in "f3f6fb" instead of the
// style's highlight. Delegates are not owned; the owner outlives the view
// or clears the delegate. Main thread only.
#pragma once

#include <QPointF>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include <cstdint>

namespace zvcontrols {

class ZVTableView;
class ZVOutlineView;

class ZVTableViewDelegate {
 public:
  virtual ~ZVTableViewDelegate() = default;
  virtual void menuWhenRClickedInRow(ZVTableView* table, int64_t row) = 0;
};

class ZVOutlineViewDelegate {
 public:
  virtual ~ZVOutlineViewDelegate() = default;
  // `point` in the outline's viewport coordinates.
  virtual void menuWhenRClickedInRow(ZVOutlineView* outline, int64_t row, QPointF point) = 0;
  virtual void outlineViewLeftClick(ZVOutlineView* outline, int64_t row) = 0;
};

class ZVTableView : public QTableView {
  Q_OBJECT

 public:
  explicit ZVTableView(QWidget* parent = nullptr);
  void setZvTableViewDelegate(ZVTableViewDelegate* delegate) { delegate_ = delegate; }
  ZVTableViewDelegate* zvTableViewDelegate() const { return delegate_; }
  // Where (global) the menu a delegate shows from menuWhenRClickedInRow
  // opens: under the row for the keyboard's menu key, at the pointer for
  // the mouse.
  QPoint menuPlace() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ZVTableViewDelegate* delegate_ = nullptr;
  QPoint menu_place_;
  bool menu_place_set_ = false;  // while a keyboard or mouse request is reported
};

class ZVOutlineView : public QTreeView {
  Q_OBJECT

 public:
  explicit ZVOutlineView(QWidget* parent = nullptr);
  void setZvOutlineViewDelegate(ZVOutlineViewDelegate* delegate) { delegate_ = delegate; }
  ZVOutlineViewDelegate* zvOutlineViewDelegate() const { return delegate_; }
  // The row of `index` counted over the rows on show (expanded children
  // included), -1 for an invalid index.
  int64_t rowOf(const QModelIndex& index) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ZVOutlineViewDelegate* delegate_ = nullptr;
};

// Install with view->setItemDelegate(new ZVTableRowView(view)).
class ZVTableRowView : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kHighlightNone = -1;
  static constexpr int kHighlightRegular = 0;

  explicit ZVTableRowView(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  void setSelectionHighlightStyle(int style) { highlight_style_ = style; }
  int selectionHighlightStyle() const { return highlight_style_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int highlight_style_ = kHighlightRegular;
};

// Draws a row without the focus frame the style puts around its current
// cell (a second, darker tone with a seam over one cell of the selected
// row): the highlight alone marks the chosen row, over its whole width,
// with the list focused or not; the list's own ring shows the keyboard focus.
class WholeRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_HasFocus;
  }
};

}  // namespace zvcontrols
